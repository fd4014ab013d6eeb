#!/usr/bin/env bash
# Builds the program and runs the headless host on its default working
# directory (a new one gets an auto-started Random source). Stop it with
# Ctrl+C; it stops its services and saves the day data.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
workdir="${RAVOVAZID_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Ravovazid}"
mkdir -p "$workdir"
exec ./build/ravovazid --headless "/W:$workdir" "$@"
