"""Status-area icons and context menus that the chat page makes through the bridge,
seen from the outside: a panel (tray_host.py) reads the page's icon and clicks it,
and the user clicks an item of the page's context menu with the mouse."""

from harness import page
from test_app_menu import _focus, _geometry, _only_window, _popup_window
from test_tray import ITEM, ITEM_PATH, MENU, MENU_PATH, menu_items
from test_tray import start_host

# The page's helpers: a channel reports every message under `name`.
HELPERS = """
  const internals = window.__BRIDGE_INTERNALS__;
  const invoke = (command, args) => internals.invoke(command, args);
  const channel = (name, then) => `__CHANNEL__:${internals.transformCallback((got) => {
    if ("message" in got) (then || ((m) => report(name, m)))(got.message);
  })}`;
"""

TRAY = page("<h1>Kelvora</h1>", head="<script>" + HELPERS + """
  addEventListener("DOMContentLoaded", async () => {
    let menu = null;
    const handler = channel("menu event", async (id) => {
      const check = await invoke("plugin:menu|get", { rid: menu[0], kind: "Menu", id: "nhac" });
      report("menu event", { id, checked: await invoke("plugin:menu|is_checked", { rid: check[0] }) });
    });
    menu = await invoke("plugin:menu|new", { kind: "Menu", options: { items: [
      { id: "on-tap", text: "Ôn tập", handler },
      { id: "nhac", text: "Nhắc tôi", checked: false, handler },
    ] }, handler: channel("unused") });

    let trayId = null;
    const tray = await invoke("plugin:tray|new", {
      options: { tooltip: "Bài tập hôm nay", menu: [menu[0], "Menu"], menuOnLeftClick: false },
      handler: channel("tray event", async (event) => {
        report("tray event", event);
        if (event.type === "Click" && event.buttonState === "Up") {
          report("removed", await invoke("plugin:tray|remove_by_id", { id: trayId })
            .then(() => invoke("plugin:tray|get_by_id", { id: trayId })));
        }
      }),
    });
    trayId = tray[1];
    report("tray", tray);
  });
""" + "</script>")


def test_a_page_tray_icon_with_its_menu_and_clicks(launch, server, private_bus, peers):
    host = start_host(private_bus, peers)
    server.serve("/chat", TRAY)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
    rid, tray_id = server.wait_for("tray")
    assert tray_id == f"{app.pid}-3"  # the shell's two icons took 1 and 2

    names = {}
    for record in host.wait_registered(3):
        names[host.properties(record["registered"])["Id"]] = record["registered"]
    assert set(names) == {"main", f"{app.pid}-2", tray_id}
    item = names[tray_id]
    properties = host.properties(item)
    # The page's tooltip is the body under the application's name.
    assert properties["ToolTip"][2:] == ["Kelvora", "Bài tập hôm nay"]
    assert properties["Menu"] == MENU_PATH
    _, entries = menu_items(host, item)
    assert [(e["label"], e.get("toggle-type")) for e in entries] == [
        ("Ôn tập", None), ("Nhắc tôi", "checkmark")]

    # The panel chooses the check item: the page hears its id, with the item flipped.
    check = next(e["id"] for e in entries if e["label"] == "Nhắc tôi")
    host.value(item, MENU_PATH, MENU, "Event", "(isvu)", (check, "clicked", {"variant": ["s", ""]}, 0))
    assert server.wait_for("menu event") == {"id": "nhac", "checked": True}

    # A left click is a press, then a release; the page then takes its icon away.
    host.value(item, ITEM_PATH, ITEM, "Activate", "(ii)", (40, 12))
    down = server.wait_for("tray event")
    up = server.wait_for("tray event", count=2)
    assert (down["type"], down["id"], down["button"], down["buttonState"]) == (
        "Click", tray_id, "Left", "Down")
    assert (up["button"], up["buttonState"]) == ("Left", "Up")
    assert set(down) == {"type", "id", "position", "rect", "button", "buttonState"}
    assert server.wait_for("removed") is None
    gone = host.call(item, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                     (ITEM, "Id"))
    assert "error" in gone, gone
    assert app.running()


# "p" pops the page's context menu up where the pointer is; the page reports each item
# id its channel hears, with the check item's state at that moment.
POPUP = page("", head="<script>" + HELPERS + """
  let menu = null;
  addEventListener("DOMContentLoaded", async () => {
    const handler = channel("chosen", async (id) => {
      const check = await invoke("plugin:menu|get", { rid: menu[0], kind: "Menu", id: "hai" });
      report("chosen", [id, await invoke("plugin:menu|is_checked", { rid: check[0] })]);
    });
    menu = await invoke("plugin:menu|new", { kind: "Menu", options: { items: [
      { id: "mot", text: "Một", handler },
      { id: "hai", text: "Hai", checked: false, handler },
    ] } });
    report("ready", menu);
  });
  addEventListener("keydown", async (e) => {
    if (e.key !== "p") return;
    report("popped", await invoke("plugin:menu|popup", { rid: menu[0], kind: "Menu" })
      .then(() => "shown", String));
  });
""" + "</script>")


def test_a_page_context_menu_at_the_pointer_clicked_with_the_mouse(launch, server, display):
    server.serve("/chat", POPUP)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")
    window_x, window_y, window_width, window_height = _geometry(display, window)

    def popup_at(count, x, y):
        """Pops the menu up with the pointer at (x, y) in the window; its window."""
        _only_window(display, app, window)
        display.run("xdotool", "mousemove", "--sync", str(window_x + x), str(window_y + y))
        _focus(display, window)
        display.run("xdotool", "key", "p")
        assert server.wait_for("popped", count=count) == "shown"
        menu = _popup_window(display, app, window)
        menu_x, menu_y, width, height = _geometry(display, menu)
        # The menu opens at the pointer, down and to the right of it.
        assert abs(menu_x - (window_x + x)) <= 3 and abs(menu_y - (window_y + y)) <= 3, (
            (menu_x - window_x, menu_y - window_y), (x, y))
        return menu_x, menu_y, width, height

    def click_second(menu):
        # The second of two items lies in the lower half of the menu.
        menu_x, menu_y, width, height = menu
        display.run("xdotool", "mousemove", "--sync", str(menu_x + width // 2),
                    str(menu_y + height * 3 // 4))
        display.run("xdotool", "click", "1")

    # The check item flips before the page hears it, both ways, wherever the pointer is.
    click_second(popup_at(1, window_width // 3, window_height // 4))
    assert server.wait_for("chosen") == ["hai", True]
    click_second(popup_at(2, window_width // 2, window_height // 2))
    assert server.wait_for("chosen", count=2) == ["hai", False]
    _only_window(display, app, window)
    assert app.running()
