#!/usr/bin/python3
"""Global-shortcut benchmark through the desktop portal on Wayland: from a press of
Ctrl+Shift+K injected into KWin (its fake-input protocol, so the key takes a user's
way: KWin, kglobalaccel, xdg-desktop-portal-kde, xdg-desktop-portal) to the page
server receiving the report that the page's callback sends for it, for Kelvora (a
channel of `plugin:global-shortcut|register`) and a minimal web view that binds the
same shortcut through the portal and calls the page with one script evaluation, in
alternating rounds under one kwin_wayland --virtual. Both ends are on one monotonic
clock: the key feeder stamps the moment before it sends K, the server stamps each
report as it arrives. Usage:
    portal_shortcut_bench.py <kelvora (KELVORA_DEV=ON)> <minimal_portal_shortcut_web_view>
                             [presses] [rounds]"""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e"))
from harness import (CHAT_URL, PageServer, SessionBus, build_wayland_client,  # noqa: E402
                     desktop_env, end_process)
from test_wayland_kde import FAKE_INPUT_XML, KdeSession, _missing  # noqa: E402

from global_shortcut_bench import round_of, shortcut_page  # noqa: E402

PAGE = shortcut_page("CommandOrControl+Shift+K")


class KeyFeeder:
    """kwin_key_feeder.c, built here against plasma-wayland-protocols, kept running."""

    def __init__(self, folder, env):
        binary = build_wayland_client(HERE / "kwin_key_feeder.c", FAKE_INPUT_XML,
                                      "fake-input-client-protocol.h", folder, ["-O2"])
        self.proc = subprocess.Popen([str(binary)], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        if self.proc.stdout.readline().strip() != "ready":
            raise RuntimeError("the key feeder found no fake input in KWin")

    def press(self):
        """The monotonic time just before K went down."""
        self.proc.stdin.write("press\n")
        self.proc.stdin.flush()
        return float(self.proc.stdout.readline())

    def release(self):
        self.proc.stdin.write("release\n")
        self.proc.stdin.flush()
        self.proc.stdout.readline()

    def close(self):
        self.proc.stdin.close()
        end_process(self.proc)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvora, minimal = sys.argv[1:3]
    presses = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 3
    if (missing := _missing()) is not None:
        sys.exit(f"{missing} is not installed (scripts/deps.sh)")
    samples = {"kelvora": [], "minimal": []}
    medians_by_round = []
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        bus, server = SessionBus(), PageServer()
        kde = keys = None
        try:
            kde = KdeSession(folder / "kde", bus)
            keys = KeyFeeder(folder, {**kde.env, "WAYLAND_DISPLAY": "wayland-kelvora-kwin"})
            server.start()
            server.serve("/chat", PAGE)
            home = folder / "home"
            env = desktop_env({
                **{k: v for k, v in kde.shell_env().items() if k != "WAYLAND_DEBUG"},
                "HOME": str(home), "XDG_DATA_HOME": str(home / "data"),
                "XDG_CACHE_HOME": str(home / "cache"), "XDG_CONFIG_HOME": str(home / "config"),
                "MINIMAL_PAGE_URL": CHAT_URL})
            # Alternating rounds, so that a busy moment of the machine hits both.
            for _ in range(rounds):
                pair = {}
                for name, command in (("minimal", [minimal]), ("kelvora", [kelvora])):
                    values = round_of(name, command, env, server, keys, presses)
                    samples[name] += values
                    pair[name] = statistics.median(values)
                medians_by_round.append(pair)
        finally:
            if keys is not None:
                keys.close()
            server.stop()
            if kde is not None:
                kde.close()
            bus.close()
    print(f"{'program':<10} {'KWin key press → report at the server, ms: p5':>48} "
          f"{'median':>8} {'p95':>8}")
    medians = {}
    for name, values in samples.items():
        medians[name] = statistics.median(values)
        cuts = statistics.quantiles(values, n=20)
        print(f"{name:<10} {cuts[0]:>48.2f} {medians[name]:>8.2f} {cuts[-1]:>8.2f}")
    paired = [pair["kelvora"] / pair["minimal"] for pair in medians_by_round]
    print("round medians (minimal, kelvora) and ratio: " + ", ".join(
        f"({p['minimal']:.2f}, {p['kelvora']:.2f}) {r:.2f}" for p, r in zip(medians_by_round, paired)))
    print(f"ratio kelvora/minimal: {medians['kelvora'] / medians['minimal']:.2f} (goal ≤ 1.2), "
          f"median of the paired round ratios {statistics.median(paired):.2f}, "
          f"{len(samples['kelvora'])} presses each")


if __name__ == "__main__":
    main()
