#!/usr/bin/python3
"""Context-menu benchmark: a 200-item menu built and popped up through Kelvora's
native menus (platform::Menus over a shell window) against a bare GTK program that
builds the same GtkMenu and pops it up the same way, each timed from the start of
the build to the X server's map of the menu's window. Five alternating rounds of
each program. Usage:
    menus_popup_bench.py <kelvora_menu_popup> <minimal_menu_popup> [popups per round]"""

import statistics
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import Display  # noqa: E402


def round_of(program, display, popups):
    env = display.child_env({"GDK_BACKEND": "x11", "NO_AT_BRIDGE": "1"})
    out = subprocess.run([program, str(popups)], env=env,
                         capture_output=True, text=True, timeout=120, check=True)
    times = [float(line) for line in out.stdout.split()]
    if len(times) != popups:
        raise RuntimeError(f"{program}: {len(times)} of {popups} popups\n{out.stderr}")
    # The first popup of a process also loads the theme's menu styles.
    return times[1:]


def main():
    kelvora, minimal = sys.argv[1], sys.argv[2]
    popups = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    display = Display()
    try:
        results = {"kelvora": [], "minimal": []}
        for _ in range(5):
            results["kelvora"] += round_of(kelvora, display, popups)
            results["minimal"] += round_of(minimal, display, popups)
    finally:
        display.close()
    medians = {}
    for name, times in results.items():
        times.sort()
        medians[name] = statistics.median(times)
        p90 = times[int(len(times) * 0.9) - 1]
        print(f"{name:8} n={len(times):3}  median {medians[name]:7.2f} ms  p90 {p90:7.2f} ms")
    print(f"ratio (median): {medians['kelvora'] / medians['minimal']:.2f}x (goal <= 1.5x)")


if __name__ == "__main__":
    main()
