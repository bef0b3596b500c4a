#!/usr/bin/env bash
# Builds Kelvora with the development address and the minimal portal web view, then
# measures a key press injected into KWin to the page server receiving the page's
# report of it, through the desktop portal (see portal_shortcut_bench.py). Optional
# arguments: presses per round, rounds. The page server takes the fixed port 9003:
# on a shared machine, run the last step in a network namespace of its own
# (docs/performance.md shows how).
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j 2 --target kelvora
cmake --preset bench >/dev/null
cmake --build --preset bench -j 2 --target minimal_portal_shortcut_web_view
exec dbus-run-session -- /usr/bin/python3 bench/global_shortcut/portal_shortcut_bench.py \
  build/dev/kelvora build/bench/bench/global_shortcut/minimal_portal_shortcut_web_view \
  "${1:-30}" "${2:-3}"
