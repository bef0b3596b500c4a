#!/usr/bin/env bash
# Builds Kelvora with the development address and the two yardsticks, then measures
# a deep link from a second start to the page (see deep_link_bench.py). Optional
# argument: links per round.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target minimal_open_web_view gio_open_only
exec dbus-run-session -- /usr/bin/python3 bench/deep_link/deep_link_bench.py build/dev/kelvora \
  build/bench/bench/deep_link/minimal_open_web_view build/bench/bench/deep_link/gio_open_only \
  "${1:-15}"
