#!/usr/bin/env bash
# Builds the probe program (the shell with the `probe` service, development
# address) and the raw `ipc` handler program, then compares events and channel
# values (see stream_bench.py) and runs the soak (soak.py). Optional argument: runs
# of each program (default 7). The builds are:
#   cmake --preset dev   && cmake --build --preset dev   -j 2 --target kelvora_probe
#   cmake --preset bench && cmake --build --preset bench -j 2 --target raw_ipc_web_view
# For the soak under LeakSanitizer, a sanitized probe with the development address:
#   cmake -B build/asan-dev -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVORA_DEV=ON \
#     -DKELVORA_SANITIZE=ON && cmake --build build/asan-dev -j 2 --target kelvora_probe
#   dbus-run-session -- /usr/bin/python3 bench/stream/soak.py \
#     build/asan-dev/tests/e2e/kelvora_probe
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora_probe
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target raw_ipc_web_view
dbus-run-session -- /usr/bin/python3 bench/stream/stream_bench.py \
  build/dev/tests/e2e/kelvora_probe build/bench/bench/transport/raw_ipc_web_view "${1:-7}"
exec dbus-run-session -- /usr/bin/python3 bench/stream/soak.py build/dev/tests/e2e/kelvora_probe
