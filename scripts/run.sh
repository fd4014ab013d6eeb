#!/usr/bin/env bash
# Builds the program and runs it on its default working directory
# (~/.local/share/Ravovazid, or $RAVOVAZID_WORKDIR). With a display it opens
# the main window; without one it runs headless. A new working directory gets
# an auto-started Random source. Ctrl+C (or closing the window) stops the
# services and saves the day data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
workdir="${RAVOVAZID_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Ravovazid}"
mkdir -p "$workdir"
exec ./build/ravovazid "/W:$workdir" "$@"
