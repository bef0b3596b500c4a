#!/usr/bin/env bash
# Runs a command on this machine as if the desktop services of a developer's real
# desktop were installed (portals and their backends, notification daemons, panels,
# an input method, the accessibility bus), without installing anything on the
# machine itself: the packages go into an overlay of / that only this command sees.
#
#   sudo bash scripts/with_desktop_services.sh COMMAND...
#
# The overlay's changes live in $KELVORA_OVERLAY (default /tmp/kelvora-desktop-services)
# and are kept, so a second run does not install again; remove the folder to start
# afresh. /proc, /sys, /dev, /tmp, /run and the folder holding the project are the
# machine's own inside the overlay. Needs root, overlayfs and Debian's package
# servers (for the first run). The command runs from the current folder.
set -euo pipefail

# The desktops the end-to-end tests run against (scripts/deps.sh installs the same for
# CI), and those tried by hand; KELVORA_OVERLAY_PACKAGES adds more.
packages=(xdg-desktop-portal xdg-desktop-portal-gtk xdg-desktop-portal-kde xfce4-notifyd
          notification-daemon lxqt-panel xfce4-panel xfwm4 xfconf ibus at-spi2-core
          sway waybar mako-notifier grim xdg-utils ${KELVORA_OVERLAY_PACKAGES:-})

if [ $# -eq 0 ]; then
  echo "usage: $0 COMMAND..." >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env "$0" "$@"
fi

overlay=${KELVORA_OVERLAY:-/tmp/kelvora-desktop-services}
project=$(cd "$(dirname "$0")/.." && pwd -P)
# The project's whole tree (a worktree's shared git folder too) must be seen inside.
top=/$(echo "$project" | cut -d/ -f2)
mkdir -p "$overlay/upper" "$overlay/work" "$overlay/root"

# The mount namespace ends with the command, and every mount in it with it.
PACKAGES="${packages[*]}" exec unshare --mount --propagation private -- bash -euo pipefail -c '
  overlay=$1 top=$2 here=$3; shift 3
  read -r -a packages <<<"$PACKAGES"
  root=$overlay/root
  mount -t overlay kelvora-desktop -o "lowerdir=/,upperdir=$overlay/upper,workdir=$overlay/work" "$root"
  for dir in /proc /sys /dev /run "$top"; do
    [ "$dir" = /tmp ] || mount --rbind "$dir" "$root$dir"
  done
  # Not recursive: the overlay itself is mounted below /tmp.
  mount --bind /tmp "$root/tmp"
  missing=()
  for p in "${packages[@]}"; do
    chroot "$root" dpkg-query -W -f="\${Status}" "$p" 2>/dev/null | grep -q "ok installed" ||
      missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing into the overlay: ${missing[*]}" >&2
    chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    chroot "$root" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  fi
  exec chroot "$root" sh -c "cd \"\$1\" && shift && exec \"\$@\"" sh "$here" "$@"
' bash "$overlay" "$top" "$PWD" "$@"
