#!/usr/bin/env bash
# Builds Kelvora with the development address and the minimal WebKitGTK program,
# then compares their start-up (see startup_bench.py). Optional argument: runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target minimal_web_view
exec dbus-run-session -- /usr/bin/python3 bench/startup/startup_bench.py \
  build/dev/kelvora build/bench/bench/startup/minimal_web_view "${1:-5}"
