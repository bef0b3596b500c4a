#!/usr/bin/env bash
# Builds Kelvora with the development address and the raw `ipc` handler program,
# then compares their command transport (see transport_bench.py). Optional
# argument: runs of each program (default 7). The builds are:
#   cmake --preset dev   && cmake --build --preset dev   -j 2 --target kelvora
#   cmake --preset bench && cmake --build --preset bench -j 2 --target raw_ipc_web_view
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target raw_ipc_web_view
exec dbus-run-session -- /usr/bin/python3 bench/transport/transport_bench.py \
  build/dev/kelvora build/bench/bench/transport/raw_ipc_web_view "${1:-7}"
