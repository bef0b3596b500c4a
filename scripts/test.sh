#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: unit tests (with
# AddressSanitizer and UndefinedBehaviorSanitizer), then short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)

echo "== build (asan, warnings fatal)"
cmake --preset asan -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600

echo "== fuzzing (short runs)"
cmake --preset fuzz -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh "${KELVORA_FUZZ_SECONDS:-10}"

echo "== all tests passed"
