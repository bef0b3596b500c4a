#!/usr/bin/env bash
# Installs what is missing, builds Kelvora Desktop with the development address,
# serves the demo lesson page (demo/) on http://localhost:9003/chat and starts the
# app. Without a display it runs under Xvfb, opens a kelvora:// link, presses the
# page's global shortcut and opens its menu once, saves a screenshot and prints its
# path.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)" --target kelvora
app=build/dev/kelvora

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

/usr/bin/python3 demo/serve.py &
pids+=($!)

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$app"
  exit $?
fi

echo "No display: running under Xvfb."
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 20 number <&"$fd"
export DISPLAY=":$number" NO_AT_BRIDGE=1
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# A private session bus, so that nothing autolaunches one. Ending the app (not
# dbus-run-session) lets dbus-run-session end its bus daemon itself.
dbus-run-session -- "$app" 2>/dev/null &
session=$!
app_pid=""
for _ in $(seq 50); do
  app_pid=$(pgrep -P "$session" -x kelvora || true)
  [ -n "$app_pid" ] && break
  sleep 0.1
done
pids+=("$session" "$app_pid")
window=""
for _ in $(seq 150); do
  window=$(xdotool search --onlyvisible --name 'Kelvora - ' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
  sleep 0.2
done

# The page has rendered once the window shows more than its blank background (a
# busy machine can take many seconds); then give the shell's status a moment.
shot="$PWD/build/dev/kelvora-demo.png"
for _ in $(seq 120); do
  colours=$(import -display "$DISPLAY" -window "${window:-root}" png:- 2>/dev/null |
    identify -format '%k' - 2>/dev/null || echo 0)
  [ "${colours:-0}" -gt 200 ] && break
  sleep 0.5
done

# What a learner would do: open a kelvora:// link from a terminal (a second start
# hands it to the running window), press the page's global shortcut and open the
# page's lesson menu (its button sits at the foot of the side bar).
bus=$(tr '\0' '\n' <"/proc/$app_pid/environ" | sed -n 's/^DBUS_SESSION_BUS_ADDRESS=//p')
DBUS_SESSION_BUS_ADDRESS="$bus" "$app" kelvora://bai/3 2>/dev/null || true
xdotool key ctrl+shift+k 2>/dev/null || true
if [ -n "$window" ]; then
  xdotool windowactivate --sync "$window" 2>/dev/null || true
  origin=$(xdotool getwindowgeometry --shell "$window" 2>/dev/null | grep -E '^[XY]=' | cut -d= -f2 | xargs)
  read -r left top <<<"${origin:-0 0}"
  xdotool mousemove $((left + 50)) $((top + 725)) click 1 2>/dev/null || true
fi
sleep 2
import -display "$DISPLAY" -window root "$shot"
echo "Screenshot: $shot"
