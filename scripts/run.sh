#!/usr/bin/env bash
# Builds the program and runs it on its default working directory
# (~/.local/share/Ravovazid, or $RAVOVAZID_WORKDIR), together with the
# quote-server simulator on 127.0.0.1, so the whole chain runs without the
# company's servers: a new working directory gets an internet quote service
# connected to the simulator. With a display the program opens its main
# window; without one it runs headless. Ctrl+C (or closing the window) stops
# the services, saves the day data and stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
workdir="${RAVOVAZID_WORKDIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Ravovazid}"
port="${RAVOVAZID_SIM_PORT:-2597}"
mkdir -p "$workdir"
if [ ! -e "$workdir/Ravovazid.ini" ]; then
  umask 077
  cat > "$workdir/Ravovazid.ini" <<INI
[Main]
ServiceID=1
[Service_1]
Class=TsrNetClientFX
Name=VA-Roruriz
ServiceType=VA-Roruriz
Host=127.0.0.1
Port=$port
AutoScan=0
AutoStart=1
INI
fi
./build/tools/quotesim/ravovazid-quotesim --listen 127.0.0.1 --port "$port" --quiet &
sim=$!
trap 'kill "$sim" 2>/dev/null || true' EXIT
./build/ravovazid "/W:$workdir" "$@"
