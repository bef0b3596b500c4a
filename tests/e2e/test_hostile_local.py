"""Local programs that flood the shell over the session bus: the main thread keeps
answering the page while it works through them, and what only needs its newest
value is done once."""

import subprocess
import sys
from pathlib import Path

import test_tray as tray
from harness import page

FLOOD = Path(__file__).with_name("icon_flood.py")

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


def test_a_flood_of_icon_calls_leaves_the_page_its_answers(launch, server, private_bus, peers):
    host = tray.start_host(private_bus, peers)
    server.serve("/chat", ROUND_TRIPS)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
    _, menu_icon = tray.shell_items(host, app)
    server.wait_for("looping")

    flood = subprocess.run([sys.executable, str(FLOOD), menu_icon, "8000"],
                           env=private_bus.env({}), capture_output=True, text=True, timeout=120)
    assert flood.stdout.strip() == "sent 8000", flood.stderr
    # Answered after everything the flood asked for: the calls keep their order.
    _, items = tray.menu_items(host, menu_icon)
    assert [item["label"] for item in items if "label" in item] == [
        "Mở Kelvora", "Tiếp tục học", "Thoát"]

    server.serve("/stop", "stop")
    trips = server.wait_for("trips")
    assert trips["trips"] > 20
    # One second is far above what a page waits on an idle machine, and far below the
    # seconds a flood held the loop for.
    assert trips["longest"] < 1000, trips
    assert app.running()
