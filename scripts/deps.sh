#!/usr/bin/env bash
# Installs every Debian package the project needs. Safe to run again: when all
# packages are present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  clang clang-format clang-tidy clang-16 clang-tidy-16 libclang-rt-16-dev
  # libraries
  libicu-dev libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev libpng-dev
  # spell checking in the web view: the German and Vietnamese dictionaries
  hunspell-de-de hunspell-vi
  # tests
  googletest libgtest-dev libgmock-dev
  python3 python3-pytest xvfb xdotool dbus dbus-x11 openbox xauth nodejs
  x11-utils x11-xserver-utils wmctrl imagemagick stress-ng libglib2.0-bin
  # the Wayland smoke test: a headless compositor; the portal test: the real
  # xdg-desktop-portal frontend (with a test backend) and gdbus to wait for it
  weston xdg-desktop-portal
  # the KDE chain: KWin's virtual backend, the KDE portal backend (which aborts
  # without qtwayland5), and what the fake-input key client is built from
  kwin-wayland xdg-desktop-portal-kde qtwayland5 plasma-wayland-protocols libwayland-bin
  libwayland-dev
  # application menu tests: reading and filling the clipboard
  xclip
  # notification tests: python peers on the private bus and a real notification daemon
  python3-dbus python3-gi dunst
  # the desktops the end-to-end tests run the program on: panels, window managers,
  # notification daemons, the settings portal, the link openers, a Wayland desktop
  lxqt-panel xfce4-panel xfwm4 xfconf xfce4-notifyd notification-daemon
  xdg-desktop-portal xdg-desktop-portal-gtk xdg-utils sway waybar mako-notifier grim
  # packaging
  binutils dpkg-dev desktop-file-utils
  # checking the scalable icon: the SVG loader of GdkPixbuf
  librsvg2-common gir1.2-gdkpixbuf-2.0
  # benchmarks
  libbenchmark-dev nlohmann-json3-dev rapidjson-dev libsimdjson-dev libxtst6 libxdamage-dev
  # accessibility test: the AT-SPI bus and its Python client
  at-spi2-core gir1.2-atspi-2.0
  # recording tests: a PulseAudio daemon with a test tone, reached through GStreamer
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  # window event tests: the portal, XSETTINGS and drag source peers, closing by wmctrl
  python3-gi gir1.2-gtk-3.0 wmctrl
)

# The TypeScript check of the page API declarations (scripts/docs.sh) installs its
# compiler with npm. Some builds of nodejs bring npm along; Debian's comes apart.
if ! command -v npm >/dev/null; then packages+=(npm); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
