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
for size in 32x32 128x128 256x256; do
  [ -s "$root/usr/share/icons/hicolor/$size/apps/app.kelvora.desktop.png" ] || fail "icon $size"
done
echo "check_deb: $deb is sound"
