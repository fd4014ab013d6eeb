#!/usr/bin/env bash
# Renders the hicolor PNG sizes of the icon from its SVG (librsvg2-bin's
# rsvg-convert). Run after changing the SVG and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")"
id=com.zodezura.Ravovazid
for s in 16 22 24 32 48 64 128 256 512; do
  mkdir -p "hicolor/${s}x${s}"
  rsvg-convert -w "$s" -h "$s" "$id.svg" -o "hicolor/${s}x${s}/$id.png"
done
