#!/usr/bin/env bash
# Compares a 200-item context menu with a bare GTK program under Xvfb, by two routes:
#   platform  Kelvora's native menus over a shell window (menus_popup_bench.py);
#   page      the page's `menu` service, timed to the menu's map (page_popup_bench.py).
# Usage: run.sh [platform|page|both] [popups per round (platform) | runs (page)].
# The builds are:
#   cmake --preset dev   && cmake --build --preset dev   -j 2 --target kelvora
#   cmake --preset bench && cmake --build --preset bench -j 2 \
#     --target kelvora_menu_popup minimal_menu_popup map_watch
set -euo pipefail
cd "$(dirname "$0")/../.."
route="${1:-both}"
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target kelvora_menu_popup minimal_menu_popup map_watch
if [ "$route" != platform ]; then
  cmake --preset dev >/dev/null
  cmake --build --preset dev -j 2 --target kelvora
fi
if [ "$route" != page ]; then
  dbus-run-session -- /usr/bin/python3 bench/menus_popup/menus_popup_bench.py \
    build/bench/bench/menus_popup/kelvora_menu_popup \
    build/bench/bench/menus_popup/minimal_menu_popup "${2:-20}"
fi
if [ "$route" != platform ]; then
  dbus-run-session -- /usr/bin/python3 bench/menus_popup/page_popup_bench.py \
    build/dev/kelvora build/bench/bench/menus_popup/minimal_menu_popup \
    build/bench/bench/menus_popup/map_watch "${2:-7}"
fi
