#!/usr/bin/python3
"""Global-shortcut benchmark: from an XTest press of F7 to the page server receiving
the report that the page's callback sends for it, for Kelvora (a channel of
`plugin:global-shortcut|register`) and a minimal web view that grabs F7 itself and
calls the page with one script evaluation, in alternating rounds. Both ends are
timed on this process's monotonic clock (the server stamps each report as it
arrives): the page's clock is not the driver's, and their offset is as large as the
latency. The report's way back to the server is the same for both programs. Usage:
    global_shortcut_bench.py <kelvora (KELVORA_DEV=ON)> <minimal_hot_key_web_view> [presses]"""

import ctypes
import json
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (CHAT_URL, Display, PageServer, SessionBus, end_process,  # noqa: E402
                     page, program_env)


def shortcut_page(shortcut):
    """The page both programs load: it registers `shortcut` (Kelvora) or waits for the
    minimal web view's call, reports "ready" with which of the two it found, then
    reports each press and release as it comes."""
    return page("", head="""
<script>
  const stamp = (state) => report(state, true);
  const internals = window.__BRIDGE_INTERNALS__;
  if (internals) {
    const handler = internals.transformCallback(({ message }) => message && stamp(message.state));
    internals.invoke("plugin:global-shortcut|register",
                     { shortcuts: [%s], handler: `__CHANNEL__:${handler}` })
      .then(() => report("ready", "kelvora"), (error) => report("ready", String(error)));
  } else {
    window.onShortcut = stamp;
    report("ready", "minimal");
  }
</script>""" % json.dumps(shortcut))


PAGE = shortcut_page("F7")


class XTest:
    def __init__(self, display_name):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        self.code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"F7"))

    def _key(self, down):
        self.xtst.XTestFakeKeyEvent(self.display, self.code, 1 if down else 0, 0)
        self.x11.XFlush(self.display)

    def press(self):
        """The monotonic time just before the key went down."""
        sent = time.monotonic()
        self._key(True)
        return sent

    def release(self):
        self._key(False)


def round_of(name, command, env, server, keys, presses):
    """Milliseconds from each press to the server receiving the page's report of it."""
    program = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    samples = []
    try:
        ready = server.wait_for("ready", count=server.count("ready") + 1, timeout=60)
        if ready != name:
            raise RuntimeError(f"{name}'s page could not register: {ready}")
        for i in range(presses + 1):  # the first one warms up, unrecorded
            before = server.count("Pressed")
            released = server.count("Released")
            sent = keys.press()
            pressed = server.wait_for_result("Pressed", count=before + 1, timeout=30)
            keys.release()
            server.wait_for("Released", count=released + 1, timeout=30)
            if i > 0:
                samples.append((pressed["received"] - sent) * 1000)
    finally:
        end_process(program)
    return samples


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvora, minimal = sys.argv[1:3]
    presses = int(sys.argv[3]) if len(sys.argv) > 3 else 30
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    samples = {"kelvora": [], "minimal": []}
    try:
        keys = XTest(display.name)
        with tempfile.TemporaryDirectory() as home:
            env = program_env(display, bus, home)
            env["GDK_BACKEND"] = "x11"
            env["MINIMAL_PAGE_URL"] = CHAT_URL
            # Alternating rounds, so that a busy moment of the machine hits both.
            for _ in range(3):
                samples["minimal"] += round_of("minimal", [minimal], env, server, keys, presses)
                samples["kelvora"] += round_of("kelvora", [kelvora], env, server, keys, presses)
    finally:
        server.stop()
        bus.close()
        display.close()
    print(f"{'program':<10} {'XTest press → report at the server, ms: p5':>44} "
          f"{'median':>8} {'p95':>8}")
    medians = {}
    for name, values in samples.items():
        medians[name] = statistics.median(values)
        cuts = statistics.quantiles(values, n=20)
        print(f"{name:<10} {cuts[0]:>44.2f} {medians[name]:>8.2f} {cuts[-1]:>8.2f}")
    print(f"ratio kelvora/minimal: {medians['kelvora'] / medians['minimal']:.2f} (goal ≤ 1.2), "
          f"{len(samples['kelvora'])} presses each")


if __name__ == "__main__":
    main()
