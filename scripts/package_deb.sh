#!/usr/bin/env bash
# Builds the Debian package of Kelvora from the release build:
#   build/package/kelvora_<version>_<arch>.deb
# The packaged program is the release program with the format "deb" stamped into it
# (scripts/stamp_bundle.sh), so that the page's `bundle_type` reads "deb".
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j 2 --target kelvora

# The version the build was configured with (CMake's project version).
version=$(cat build/release/version.txt)
[ -n "$version" ] || { echo "build/release/version.txt holds no version" >&2; exit 1; }
arch=$(dpkg --print-architecture)
out=build/package
root=$out/root
rm -rf "$root"
mkdir -p "$root/DEBIAN" "$root/usr/bin" "$root/usr/share/applications"

install -m 0755 build/release/kelvora "$root/usr/bin/kelvora"
strip --strip-unneeded "$root/usr/bin/kelvora"
bash scripts/stamp_bundle.sh "$root/usr/bin/kelvora" deb

# The same icons as `cmake --install`, at every size of the hicolor theme.
for size in 16 22 24 32 48 64 128 256 512; do
  dir="$root/usr/share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$dir"
  install -m 0644 "icons/hicolor/${size}x${size}.png" "$dir/app.kelvora.desktop.png"
done
dir="$root/usr/share/icons/hicolor/scalable/apps"
mkdir -p "$dir"
install -m 0644 icons/hicolor/scalable.svg "$dir/app.kelvora.desktop.svg"

# The same desktop entry as `cmake --install`; desktop-file-utils' trigger adds its
# scheme handler to the desktop's cache.
install -m 0644 packaging/app.kelvora.desktop.desktop "$root/usr/share/applications/"

# The libraries the program links against decide the dependencies.
shlibs=$(mktemp -d)
trap 'rm -rf "$shlibs"' EXIT
mkdir -p "$shlibs/debian"
printf 'Source: kelvora\n\nPackage: kelvora\nArchitecture: any\n' >"$shlibs/debian/control"
depends=$(cd "$shlibs" && dpkg-shlibdeps -O -e "$OLDPWD/$root/usr/bin/kelvora" 2>/dev/null |
          sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

cat >"$root/DEBIAN/control" <<CONTROL
Package: kelvora
Version: $version
Architecture: $arch
Maintainer: Kelvora Team <team@kelvora.app>
Depends: $depends
Recommends: hunspell-de-de, hunspell-vi
Section: education
Priority: optional
Description: Kelvora - Học tiếng Đức Desktop App
 The Kelvora German course for Vietnamese speakers in its own desktop window.
CONTROL

dpkg-deb --build --root-owner-group "$root" "$out/kelvora_${version}_${arch}.deb"
