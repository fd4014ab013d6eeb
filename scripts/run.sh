#!/usr/bin/env bash
# Builds the program and runs it on its default working directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
workdir="${RAVOVAZID_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Ravovazid}"
mkdir -p "$workdir"
exec ./build/ravovazid "/W:$workdir" "$@"
