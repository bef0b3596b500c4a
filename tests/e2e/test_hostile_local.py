"""Local programs that flood the shell over the session bus: the main thread keeps
answering while it works through them, what only needs its newest value is done
once, and the memory of large deliveries goes back to the system."""

import subprocess
import sys
import threading
import time
from pathlib import Path

from gi.repository import Gio

import test_tray as tray
from harness import page, wait_until

FLOOD = Path(__file__).with_name("icon_flood.py")
FLOOD_LINKS = Path(__file__).with_name("link_flood.py")

# Round trips to the shell one after another until the test serves /stop; the
# longest wait between two answers is reported.
ROUND_TRIPS = page("<h1>Kelvora</h1>", """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  addEventListener("load", async () => {
    let trips = 0;
    let longest = 0;
    let last = performance.now();
    report("looping", true);
    for (;;) {
      await internals.invoke("plugin:path|is_absolute", { path: "/x" });
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (++trips % 20 === 0 && (await fetch("/stop", { cache: "no-store" })).ok) break;
    }
    report("trips", { trips, longest });
  });
</script>""")


class MainThreadProbe:
    """Asks the application's own bus object (org.gtk.Actions.List, answered on the
    main thread) again and again from a thread of the test; keeps the longest wait."""

    def __init__(self, address):
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        self.longest = 0.0
        self.answers = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while not self.stopping.is_set():
            start = time.monotonic()
            self.connection.call_sync("app.kelvora.desktop", "/app/kelvora/desktop",
                                      "org.gtk.Actions", "List", None, None,
                                      Gio.DBusCallFlags.NONE, 60000, None)
            self.longest = max(self.longest, time.monotonic() - start)
            self.answers += 1
            time.sleep(0.005)

    def stop(self):
        self.stopping.set()
        self.thread.join(70)
        self.connection.close_sync(None)


def test_a_flood_of_icon_calls_leaves_the_page_its_answers(launch, server, private_bus, peers):
    host = tray.start_host(private_bus, peers)
    server.serve("/chat", ROUND_TRIPS)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
    _, menu_icon = tray.shell_items(host, app)
    server.wait_for("looping")

    probe = MainThreadProbe(private_bus.address)
    try:
        flood = subprocess.run([sys.executable, str(FLOOD), menu_icon, "8000"],
                               env=private_bus.env({}), capture_output=True, text=True,
                               timeout=120)
        assert flood.stdout.strip() == "sent 8000", flood.stderr
        # Answered after everything the flood asked for: the calls keep their order.
        _, items = tray.menu_items(host, menu_icon)
        assert [item["label"] for item in items if "label" in item] == [
            "Mở Kelvora", "Tiếp tục học", "Thoát"]
    finally:
        probe.stop()

    server.serve("/stop", "stop")
    trips = server.wait_for("trips")
    # The page kept its answers coming, and the main thread answered the probe soon:
    # a second is far above an answer on an idle machine (tens of ms), leaves room for
    # a loaded one, and is far below the seconds the flood held the loop for.
    assert trips["trips"] > 20, trips
    assert probe.answers > 5
    assert probe.longest < 1.0, (probe.longest, trips)
    assert app.running()


def peak_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError("no VmHWM")


def test_a_flood_of_large_menu_calls_keeps_memory_and_the_loop_bounded(launch, server,
                                                                       private_bus, peers):
    host = tray.start_host(private_bus, peers)
    app = tray.start_app(launch, server, private_bus)
    _, menu_icon = tray.shell_items(host, app)
    server.wait_for("loaded")
    tray.menu_items(host, menu_icon)
    peak_before = peak_kib(app.pid)

    probe = MainThreadProbe(private_bus.address)
    try:
        # 4,000 calls naming 2,000 properties each, some 200 KiB apiece once read.
        flood = subprocess.run([sys.executable, str(FLOOD), menu_icon, "4000",
                                "--layout-names", "2000"],
                               env=private_bus.env({}), capture_output=True, text=True,
                               timeout=120)
        assert flood.stdout.strip() == "sent 4000", flood.stderr

        # The panel: a menu call that finds the waiting list full is refused, and the
        # next one (the next click) is answered once the flood's calls are done.
        def panel_menu():
            reply = host.call(menu_icon, tray.MENU_PATH, tray.MENU, "GetLayout", "(iias)",
                              (0, -1, []))
            if "error" in reply:
                assert "LimitsExceeded" in str(reply["error"]), reply
                return None
            return reply["value"]

        _, (_, _, children) = wait_until(panel_menu, 60, what="the menu to be answered")
        assert [child[1].get("label") for child in children] == [
            "Mở Kelvora", "Tiếp tục học", "Thoát"]
    finally:
        probe.stop()

    growth = peak_kib(app.pid) - peak_before
    # The calls the shell keeps waiting are few; the rest is what GDBus reads ahead
    # while the main thread refuses them (50-120 MiB seen). Kept all, they came to
    # some 370 MiB.
    assert growth < 192 * 1024, growth
    assert probe.answers > 5
    assert probe.longest < 1.0, probe.longest
    assert app.running()


# The page counts the deep-link events and reports once `get_current` names the last
# batch. Its own round trips say little here: its script is busy with the events.
LINK_LISTENER = page("<h1>Kelvora</h1>", """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  let events = 0;
  const handler = internals.transformCallback(() => { events += 1; });
  addEventListener("load", async () => {
    await internals.invoke("plugin:event|listen",
                           { event: "deep-link://new-url", target: { kind: "Any" }, handler });
    report("listening", true);
    for (;;) {
      const current = await internals.invoke("plugin:deep-link|get_current");
      if (current && current[0].startsWith("kelvora://flood/LAST/0/")) break;
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
    report("last", { events });
  });
</script>""")


def resident_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


def test_a_flood_of_large_link_hand_overs(launch, server, display):
    batches = 2000
    server.serve("/chat", LINK_LISTENER.replace("LAST", str(batches - 1)))
    app = launch()
    launch.main_window(app)
    server.wait_for("listening")
    before = resident_kib(app.pid)

    probe = MainThreadProbe(launch.env()["DBUS_SESSION_BUS_ADDRESS"])
    try:
        flood = subprocess.run([sys.executable, str(FLOOD_LINKS), str(batches)],
                               env=launch.env(), capture_output=True, text=True, timeout=300)
        assert flood.stdout.strip() == f"sent {batches}", flood.stderr
        last = server.wait_for("last", timeout=120)
    finally:
        probe.stop()
    after = resident_kib(app.pid)
    # Under a flood a newer batch takes the place of a waiting one: some events are
    # never sent, the last batch always is.
    assert 0 < last["events"] <= batches
    assert probe.answers > 10
    # As above. The memory check below is what tells the unbounded queue apart.
    assert probe.longest < 1.0, probe.longest
    # 2,000 batches of 512 KiB went through; the allocator kept hundreds of MiB.
    assert after - before < 64 * 1024, (before, after)
    assert app.running()
