#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: formatting, layering and clang-tidy,
# unit tests (with AddressSanitizer and UndefinedBehaviorSanitizer), the end-to-end
# tests, the Debian package and its check, then short fuzzing runs.
#
# The end-to-end tests spend much of their time waiting on the web engine, so the
# CPU-bound work that does not feed them (clang-tidy, the release and fuzzing
# builds) runs beside them at the lowest priority and is waited for at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
started=$SECONDS
stage() { echo "== $1 (at $((SECONDS - started)) s)"; }

stage "build (asan, warnings fatal)"
cmake --preset asan -DKELVORA_WERROR=ON >/dev/null
cmake --build --preset asan -j "$jobs"

stage "style: clang-format"
bash scripts/lint.sh format

stage "layers: includes point downwards, toolkit headers only in platform/gtk"
bash scripts/lint.sh layers

stage "page reference and declarations current"
bash scripts/docs.sh

mkdir -p build
background_log=build/background.log
stage "clang-tidy, release and fuzzing builds start beside the tests (log: $background_log)"
set -m  # its own process group, so that it can be stopped whole
(
  set -e
  renice -n 19 -p "$BASHPID" >/dev/null
  bash scripts/lint.sh tidy
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$jobs" --target kelvora
  cmake --preset fuzz -DKELVORA_WERROR=ON >/dev/null
  mapfile -t fuzz_targets < <(cd tests/fuzz && ls fuzz_*.cpp | sed 's/\.cpp$//')
  cmake --build --preset fuzz -j "$jobs" --target "${fuzz_targets[@]}"
) >"$background_log" 2>&1 &
background=$!
set +m
# If a foreground step fails, the background work has no reader left.
trap 'kill -- "-$background" 2>/dev/null || true' EXIT

stage "unit tests"
ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600

stage "end-to-end tests (the program with the development address, under Xvfb)"
# Warnings are made fatal by the asan build above; this build only needs to run, so
# it is optimised lightly and has no debug information (it builds in half the time).
cmake --preset e2e >/dev/null
cmake --build --preset e2e -j "$jobs" --target kelvora kelvora_probe
ctest --test-dir build/e2e -L e2e --output-on-failure --timeout 900

stage "waiting for clang-tidy and the release and fuzzing builds"
if ! wait "$background"; then
  tail -n 60 "$background_log"
  echo "the background work failed; the whole log is $background_log" >&2
  exit 1
fi
trap - EXIT
grep -E '^== |^clang-tidy' "$background_log" || true

stage "Debian package"
bash scripts/package_deb.sh
bash tests/package/check_deb.sh build/package/kelvora_*.deb

stage "fuzzing (short runs)"
bash scripts/fuzz.sh "${KELVORA_FUZZ_SECONDS:-6}"

stage "all tests passed"
