#!/usr/bin/env bash
# Builds Kelvora with the development address and the bare image program, then
# compares a page's 512 x 512 image|new (see menus_bench.py). Optional argument: runs
# of each program (default 7). The builds are:
#   cmake --preset dev   && cmake --build --preset dev   -j 2 --target kelvora
#   cmake --preset bench && cmake --build --preset bench -j 2 --target raw_image_web_view
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target raw_image_web_view
exec dbus-run-session -- /usr/bin/python3 bench/menus/menus_bench.py \
  build/dev/kelvora build/bench/bench/menus/raw_image_web_view "${1:-7}"
