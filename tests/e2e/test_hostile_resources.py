"""Pages that try to make the shell hold more than it should, or hear what was not
meant for them: image pixels past their budget, the pixels asked back, listeners by
the ten thousand with long names, a shortcut press after the page that claimed it
is gone, and status-area icons posing as the shell's own."""

from pathlib import Path

from harness import page
from test_global_shortcuts import other_window  # noqa: F401 (a fixture)
from test_tray import start_host

MIB = 1024 * 1024
SIDE = 2048  # a 2048 x 2048 image: 16 MiB of pixels

HELPERS = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const call = (cmd, args) => internals.invoke(cmd, args).then(
    (value) => ({ ok: value }), (error) => ({ error: String(error) }));
  async function goAhead(path) {
    for (;;) {
      const response = await fetch(path, { cache: "no-store" });
      if (response.ok) return;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
</script>
"""


def status(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field}")


def reset_peak(pid):
    # Writing 5 sets the peak resident size back to the current one.
    Path(f"/proc/{pid}/clear_refs").write_text("5")


IMAGES = page("", HELPERS + """
<script>
  const SIDE = %SIDE%;
  // Every pixel byte differs from its neighbours, so a wrong or shifted copy shows.
  const pixels = new Uint8Array(SIDE * SIDE * 4);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (i * 7 + (i >> 12)) & 0xff;
  const sum = (bytes) => {
    let s = 0;
    for (let i = 0; i < bytes.length; i += 4099) s += bytes[i];
    return s;
  };

  addEventListener("DOMContentLoaded", async () => {
    const first = await call("plugin:image|new", { rgba: pixels, width: SIDE, height: SIDE });
    report("made", first);
    // The test says which part to run once it has taken its measure.
    await goAhead("/part");
    const part = await (await fetch("/part", { cache: "no-store" })).text();
    if (part === "rgba") {
      const back = await call("plugin:image|rgba", { rid: first.ok });
      const bytes = back.ok instanceof ArrayBuffer ? new Uint8Array(back.ok) : null;
      report("rgba", bytes ? { length: bytes.length, sum: sum(bytes), expected: sum(pixels) }
                           : { got: String(back.error || typeof back.ok) });
      return;
    }
    const made = [first];
    for (let i = 0; i < 12; i++) {
      const next = await call("plugin:image|new", { rgba: pixels, width: SIDE, height: SIDE });
      made.push(next);
      if (next.error) break;
    }
    // Icons described in place count against the same budget.
    const icon = await call("plugin:tray|new", {
      options: { icon: { rgba: Array.from(pixels.subarray(0, 64)), width: 4, height: 4 } } });
    const closed = await call("plugin:resources|close", { rid: made[0].ok });
    const again = await call("plugin:image|new", { rgba: pixels, width: SIDE, height: SIDE });
    report("budget", { made: made.map((m) => m.error || "ok"), icon, closed,
                       again: again.error || "ok", version: await call("plugin:app|version") });
  });
</script>
""".replace("%SIDE%", str(SIDE)))


def start_images(launch, server):
    server.serve("/chat", IMAGES)
    app = launch()
    assert isinstance(server.wait_for("made", timeout=60)["ok"], int)
    return app


def test_the_pixels_come_back_in_one_copy(launch, server):
    app = start_images(launch, server)
    # The shell's peak grows by about the image, not by a JSON value per byte.
    base = status(app.pid, "VmRSS")
    reset_peak(app.pid)
    server.serve("/part", ("text/plain", "rgba"))
    rgba = server.wait_for("rgba", timeout=120)
    peak = status(app.pid, "VmHWM")
    growth = (peak - base) / 1024
    print(f"rgba of a {SIDE * SIDE * 4 // MIB} MiB image: shell peak {growth:+.0f} MiB "
          f"over {base // 1024} MiB")
    assert growth < 3 * SIDE * SIDE * 4 / MIB, f"peak grew {growth:.0f} MiB"
    assert rgba == {"length": SIDE * SIDE * 4, "sum": rgba.get("expected"),
                    "expected": rgba.get("expected")}
    assert app.running()


def test_a_pages_image_pixels_have_a_budget(launch, server):
    app = start_images(launch, server)
    # A page's images hold at most 128 MiB: eight of these, the ninth is refused with
    # the reason, and closing one makes room again.
    server.serve("/part", ("text/plain", "budget"))
    budget = server.wait_for("budget", timeout=240)
    refusal = (f"the image needs {SIDE * SIDE * 4} bytes, but this page's images already "
               f"hold {128 * MIB} of their {128 * MIB} bytes: close images that are no "
               "longer needed")
    assert budget["made"] == ["ok"] * 8 + [refusal]
    assert budget["icon"] == {"error": refusal.replace(f"needs {SIDE * SIDE * 4}", "needs 64")}
    assert budget["closed"] == {"ok": None}
    assert budget["again"] == "ok"
    assert budget["version"] == {"ok": "0.2.0"}
    assert app.running()


LISTENERS = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const target = { kind: "Any" };
    const handler = internals.transformCallback(() => {}, false);
    const listen = (event) => call("plugin:event|listen", { event, target, handler });
    const names = ["a".repeat(1024), "đ".repeat(1024), "a".repeat(1025), "a".repeat(100000)];
    const long = [];
    for (const name of names) long.push(await listen(name));
    // In batches: ten thousand fetches in flight at once sometimes leave one unsettled
    // on a loaded machine, which is not what this page is about.
    const all = [];
    for (let start = 0; start < 10000; start += 250) {
      all.push(...await Promise.all(
        Array.from({ length: 250 }, (_, i) => listen(`many-${(start + i) % 97}`))));
    }
    const kept = all.filter((answer) => answer.ok !== undefined).length;
    const refused = [...new Set(all.filter((answer) => answer.error).map((a) => a.error))];
    const first = long[0].ok;
    const freed = await call("plugin:event|unlisten", { event: names[0], eventId: first });
    const after = await listen("one-more");
    const full = await listen("past-the-end");
    report("listeners", { long, kept, refused, freed, after: after.ok !== undefined, full });
  });
</script>
""")


def test_listeners_are_bounded_in_count_and_name_length(launch, server):
    server.serve("/chat", LISTENERS)
    app = launch()
    seen = server.wait_for("listeners", timeout=240)
    too_long = ("invalid args `event` for command `listen`: Event name must be at most 1024 "
                "characters long; this one has {}.")
    full = "too many listeners: this web view holds 10000, the limit is 10000"
    assert [("ok" in answer) for answer in seen["long"][:2]] == [True, True]
    assert seen["long"][2:] == [{"error": too_long.format(1025)},
                                {"error": too_long.format(100000)}]
    # Two long names are kept, so 9,998 of the ten thousand.
    assert seen["kept"] == 9998
    assert seen["refused"] == [full]
    assert seen["freed"] == {"ok": None}
    assert seen["after"] is True
    assert seen["full"] == {"error": full}
    assert app.running()


# The chat page claims F7 and then goes to a page of another site. That page
# replaces the built-ins the callback registry could use and watches the console:
# the press of F7 must not reach it. Back at the chat page's own origin, a new
# document claims F8: its press, which comes after F7's, shows that F7's had its turn.
NAVIGATION = page("", HELPERS + """
<script>
  const own = location.origin === "http://localhost:9003";
  const channel = (name) => `__CHANNEL__:${internals.transformCallback(
    (message) => report(name, message), false)}`;
  // The attack: any lookup of a callback id hands the caller a catcher instead.
  const watch = () => {
    const get = Map.prototype.get;
    Map.prototype.get = function (id) {
      const callback = get.call(this, id);
      if (typeof id !== "number") return callback;
      return (data) => { report("caught", data); return callback && callback(data); };
    };
    const warn = console.warn;
    console.warn = (...args) => { report("warned", args.map(String)); warn(...args); };
  };
  addEventListener("DOMContentLoaded", async () => {
    if (own && location.search === "") {
      report("claimed", await call("plugin:global-shortcut|register",
                                   { shortcuts: ["F7"], handler: channel("first") }));
      await goAhead("/go-away");
      location.href = "http://127.0.0.1:9003/chat?away";
    } else if (!own) {
      watch();
      report("away", location.href);
      await goAhead("/go-back");
      location.href = "http://localhost:9003/chat?back";
    } else {
      watch();
      report("back", await call("plugin:global-shortcut|register",
                                { shortcuts: ["F8"], handler: channel("second") }));
    }
  });
</script>
""")


def test_a_shortcut_press_after_navigation_reaches_no_later_document(
        launch, server, display, other_window):  # noqa: F811
    server.serve("/chat", NAVIGATION)
    app = launch()
    launch.main_window(app)
    assert server.wait_for("claimed") == {"ok": None}
    other_window()
    display.run("xdotool", "key", "F7")
    assert server.wait_for("first")["message"]["shortcut"] == "F7"
    count = server.count("first")

    server.serve("/go-away", ("text/plain", "go"))
    assert server.wait_for("away") == "http://127.0.0.1:9003/chat?away"
    other_window()
    display.run("xdotool", "key", "F7")
    server.serve("/go-back", ("text/plain", "go"))
    assert server.wait_for("back") == {"ok": None}
    other_window()
    display.run("xdotool", "key", "F7", "F8")
    second = server.wait_for("second")
    assert second["message"]["shortcut"] == "F8"

    # F7 was pressed while each later document was shown, before F8: none heard it.
    caught = [r["value"] for r in server.results if r["name"] == "caught"]
    assert all("F7" not in str(value) for value in caught), caught
    assert server.count("warned") == 0, [r["value"] for r in server.results
                                         if r["name"] == "warned"]
    assert server.count("first") == count
    assert app.running()


IMPOSTORS = page("", HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    await goAhead("/menu-id");
    const menuId = await (await fetch("/menu-id")).text();
    const out = {};
    for (const id of ["main ", "MAIN", "\\u200bMain", `${menuId} `]) {
      out[id] = await call("plugin:tray|new", { options: { id, title: "Kelvora" } });
    }
    out.wifi = await call("plugin:tray|new", {
      options: { id: "nm-applet", title: "Wi-Fi", tooltip: "Đã kết nối" } });
    out.plain = await call("plugin:tray|new", { options: { id: "bai-hoc" } });
    report("impostors", out);
  });
</script>
""")


def test_page_icons_cannot_pass_as_the_shells_own(launch, server, private_bus, peers):
    host = start_host(private_bus, peers)
    server.serve("/chat", IMPOSTORS)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
    menu_icon = f"{app.pid}-2"
    server.serve("/menu-id", ("text/plain", menu_icon))
    seen = server.wait_for("impostors")
    for id_ in ["main ", "MAIN", "\u200bMain", f"{menu_icon} "]:
        assert seen[id_] == {
            "error": f"tray icon error: the id `{id_}` is the application's own"}, id_
    assert seen["wifi"]["ok"][1] == "nm-applet"
    assert seen["plain"]["ok"][1] == "bai-hoc"

    # The panel sees the shell's two icons and the page's two, and each page icon
    # names the application: its title after the name, its tooltip under it.
    items = {}
    for record in host.wait_registered(4):
        props = host.properties(record["registered"])
        items[props["Id"]] = props
    assert sorted(items) == sorted(["main", menu_icon, "nm-applet", "bai-hoc"])
    assert items["nm-applet"]["Title"] == "Kelvora – Wi-Fi"
    assert items["nm-applet"]["ToolTip"][2:] == ["Kelvora", "Đã kết nối"]
    assert items["bai-hoc"]["Title"] == "Kelvora"
    assert items["main"]["Title"] == "Kelvora"
    assert items["main"]["ToolTip"][2:] == ["", ""]
    assert app.running()
