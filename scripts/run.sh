#!/usr/bin/env bash
# Installs what is missing, builds Kelvora Desktop (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/kelvora ]; then
  exec build/release/kelvora
fi
echo "Built the libraries in build/release; the kelvora program itself is not part of the build yet."
