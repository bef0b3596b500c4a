#!/usr/bin/env bash
# Checks a Debian package made by scripts/package_deb.sh: its control fields, that
# apt can satisfy its dependencies, the stamped program, the desktop entry and the
# icons. Usage: check_deb.sh <package.deb>
set -euo pipefail
deb=$1
fail() { echo "check_deb: $*" >&2; exit 1; }

[ "$(dpkg-deb -f "$deb" Package)" = kelvora ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = 0.2.0 ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ "$depends" == *libwebkit2gtk-4.1-0* ]] || fail "Depends lacks WebKitGTK: $depends"
[[ "$depends" == *libgtk-3-0* ]] || fail "Depends lacks GTK: $depends"
recommends=$(dpkg-deb -f "$deb" Recommends)
for dictionary in hunspell-de-de hunspell-vi; do
  [[ "$recommends" == *"$dictionary"* ]] || fail "Recommends lacks $dictionary: $recommends"
done
# apt resolves the dependencies without installing anything.
apt-get install --simulate --no-install-recommends "$(realpath "$deb")" >/dev/null ||
  fail "apt cannot satisfy the dependencies"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/kelvora
[ -x "$program" ] || fail "no /usr/bin/kelvora"
record=$(objdump -s -j .kelvora_bundle "$program" | sed -n 's/^ [0-9a-f]* \(.\{35\}\).*/\1/p' | tr -d ' ')
[ "$record" = 64656200000000000000000000000000 ] || fail "the program is not stamped deb: $record"
entry=$root/usr/share/applications/app.kelvora.desktop.desktop
desktop-file-validate "$entry"
grep -qx 'Exec=kelvora %u' "$entry" || fail "the desktop entry does not pass links to the program"
grep -qx 'MimeType=x-scheme-handler/kelvora;' "$entry" || fail "the desktop entry lacks the scheme"
grep -qx 'Icon=app.kelvora.desktop' "$entry" || fail "the desktop entry names another icon"
# Every hicolor size, each a PNG of its own size (the width and height of its header).
for size in 16 22 24 32 48 64 128 256 512; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/app.kelvora.desktop.png
  [ -s "$icon" ] || fail "no icon ${size}x${size}"
  read -r w0 w1 w2 w3 h0 h1 h2 h3 < <(od -An -tu1 -j16 -N8 "$icon")
  width=$(( (w0 << 24) | (w1 << 16) | (w2 << 8) | w3 ))
  height=$(( (h0 << 24) | (h1 << 16) | (h2 << 8) | h3 ))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] ||
    fail "icon ${size}x${size} is ${width}x${height}"
done
# The scalable icon draws like the others: rendered at 128 it matches the 128 PNG.
/usr/bin/python3 - "$root/usr/share/icons/hicolor" <<'PY' || fail "the scalable icon"
import sys
import gi
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf
theme = sys.argv[1]
drawn = GdkPixbuf.Pixbuf.new_from_file_at_size(f"{theme}/scalable/apps/app.kelvora.desktop.svg", 128, 128)
png = GdkPixbuf.Pixbuf.new_from_file(f"{theme}/128x128/apps/app.kelvora.desktop.png")
a, b = drawn.get_pixels(), png.get_pixels()
assert (drawn.get_width(), drawn.get_height()) == (128, 128) and len(a) == len(b)
mean = sum(abs(x - y) for x, y in zip(a, b)) / len(a)
assert mean < 16, f"the scalable icon differs from the 128 px one by {mean:.1f} per channel"
PY
echo "check_deb: $deb is sound"
