#!/usr/bin/env bash
# Builds both context-menu programs and compares them under Xvfb (see
# menus_popup_bench.py). Optional argument: popups per round.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target kelvora_menu_popup minimal_menu_popup
exec dbus-run-session -- /usr/bin/python3 bench/menus_popup/menus_popup_bench.py \
  build/bench/bench/menus_popup/kelvora_menu_popup \
  build/bench/bench/menus_popup/minimal_menu_popup "${1:-20}"
