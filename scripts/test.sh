#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: unit tests (with
# AddressSanitizer and UndefinedBehaviorSanitizer), the end-to-end tests, then
# short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)

echo "== build (asan, warnings fatal)"
cmake --preset asan -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600

echo "== end-to-end tests (the program with the development address, under Xvfb)"
cmake --preset dev -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset dev -j "$jobs" --target kelvora
ctest --test-dir build/dev -L e2e --output-on-failure --timeout 900

echo "== fuzzing (short runs)"
cmake --preset fuzz -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh "${KELVORA_FUZZ_SECONDS:-10}"

echo "== all tests passed"
