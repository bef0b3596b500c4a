#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: formatting and clang-tidy,
# unit tests (with AddressSanitizer and UndefinedBehaviorSanitizer), the end-to-end
# tests, the Debian package and its check, then short fuzzing runs.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)

echo "== build (asan, warnings fatal)"
cmake --preset asan -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"

echo "== style (clang-format, clang-tidy)"
bash scripts/lint.sh

echo "== tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600

echo "== end-to-end tests (the program with the development address, under Xvfb)"
# Warnings are made fatal by the asan build above; this one only needs to run.
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs" --target kelvora kelvora_probe
ctest --test-dir build/dev -L e2e --output-on-failure --timeout 900

echo "== Debian package"
bash scripts/package_deb.sh
bash tests/package/check_deb.sh build/package/kelvora_*.deb

echo "== fuzzing (short runs)"
cmake --preset fuzz -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash scripts/fuzz.sh "${KELVORA_FUZZ_SECONDS:-10}"

echo "== all tests passed"
