#!/usr/bin/env bash
# Draws the Kelvora mark (a red speech bubble with a white K) and writes every icon
# file from it. The outputs are committed; run this only to change the artwork.
# Needs Debian's ImageMagick (/usr/bin/convert) and python3.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn large on a 1024 grid, then scaled down, so that the small sizes stay crisp.
"$convert" -size 1024x1024 xc:none \
  -fill '#D7263D' -stroke none \
  -draw 'roundrectangle 64,64 960,800 190,190' \
  -draw 'polygon 210,740 470,740 170,975' \
  -stroke white -strokewidth 138 -fill none -draw 'line 330,220 330,650' \
  -strokewidth 128 -draw 'line 380,470 700,215' -draw 'line 420,400 720,660' \
  "$work/master.png"

# The same drawing as a scalable icon for desktops that scale it themselves.
mkdir -p hicolor
cat >hicolor/scalable.svg <<'SVG'
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
  <g fill="#D7263D">
    <rect x="64" y="64" width="896" height="736" rx="190" ry="190"/>
    <polygon points="210,740 470,740 170,975"/>
  </g>
  <g stroke="#FFFFFF" fill="none">
    <line x1="330" y1="220" x2="330" y2="650" stroke-width="138"/>
    <line x1="380" y1="470" x2="700" y2="215" stroke-width="128"/>
    <line x1="420" y1="400" x2="720" y2="660" stroke-width="128"/>
  </g>
</svg>
SVG

render() {  # size, output
  "$convert" "$work/master.png" -filter Lanczos -resize "$1x$1" -strip "PNG32:$2"
}
render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png
for s in 16 24 48 64 512 1024; do render "$s" "$work/$s.png"; done
# The desktop's icon theme sizes, installed under the hicolor theme.
for s in 16 22 24 32 48 64 128 256 512; do render "$s" "hicolor/${s}x${s}.png"; done
"$convert" "$work/16.png" "$work/24.png" 32x32.png "$work/48.png" "$work/64.png" 128x128@2x.png \
  icon.ico

# ICNS: a big-endian length-prefixed list of PNG entries.
/usr/bin/python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
entries = [(b"ic11", "32x32.png"), (b"ic12", f"{work}/64.png"), (b"ic07", "128x128.png"),
           (b"ic13", "128x128@2x.png"), (b"ic08", "128x128@2x.png"), (b"ic09", f"{work}/512.png"),
           (b"ic10", f"{work}/1024.png")]
body = b""
for kind, path in entries:
    data = open(path, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
