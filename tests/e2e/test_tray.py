"""The shell's status-area icons as a panel sees them: a StatusNotifierWatcher and
host written for the tests (tray_host.py) on a private session bus of each test's
own reads the items, their pixmaps and their dbusmenu menus, and clicks them."""

import json
import subprocess
import threading
from pathlib import Path

import gi
import pytest

from harness import end_process, page, wait_until

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

HERE = Path(__file__).resolve().parent
ICON = HERE.parent.parent / "icons" / "32x32.png"
ITEM_PATH = "/StatusNotifierItem"
ITEM = "org.kde.StatusNotifierItem"
MENU_PATH = "/MenuBar"
MENU = "com.canonical.dbusmenu"
TEMPLATE_GREY = 0x88
VARIANT = {"variant": ["s", ""]}

CHAT = page("<h1>Kelvora</h1>", "<script>addEventListener('load', () => report('loaded', 1));"
                                "</script>")


class TrayHost:
    """tray_host.py on the test's bus; every line it writes is kept."""

    def __init__(self, bus, *args):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", str(HERE / "tray_host.py"), *args],
            env=bus.env({"PYTHONUNBUFFERED": "1"}), stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.records = []
        self.cond = threading.Condition()
        self.calls = 0
        threading.Thread(target=self._read, daemon=True).start()
        first = self.wait_for(lambda r: "ready" in r or "taken" in r, what="the host to be ready")
        if "taken" in first:
            self.close()
            pytest.fail(f"the tray host cannot start: {first['taken']}")

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.records.append(json.loads(line))
                self.cond.notify_all()

    def wait_for(self, predicate, timeout=30, what="a record"):
        with self.cond:
            found = self.cond.wait_for(
                lambda: next((r for r in self.records if predicate(r)), None), timeout)
            if found is None:
                raise TimeoutError(f"no {what} within {timeout}s; got {self.records}")
            return found

    def registered(self):
        with self.cond:
            return [r for r in self.records if "registered" in r]

    def wait_registered(self, count, timeout=30):
        with self.cond:
            if not self.cond.wait_for(lambda: len(self.registered()) >= count, timeout):
                raise TimeoutError(f"{count} registrations expected; got {self.records}")
            return self.registered()

    def _send(self, command):
        self.calls += 1
        number = self.calls
        command = {**command, next(iter(command)): number}
        self.proc.stdin.write(json.dumps(command) + "\n")
        self.proc.stdin.flush()
        return self.wait_for(lambda r: r.get("reply") == number, what=f"reply {number}")

    def call(self, dest, path, interface, method, signature=None, args=()):
        return self._send({"call": 0, "dest": dest, "path": path, "interface": interface,
                           "method": method, "signature": signature, "args": list(args)})

    def value(self, *args, **kwargs):
        reply = self.call(*args, **kwargs)
        assert "error" not in reply, reply
        return reply["value"]

    def properties(self, dest):
        reply = self._send({"get_all": 0, "dest": dest, "path": ITEM_PATH, "interface": ITEM})
        assert "error" not in reply, reply
        return reply["value"][0]

    def close(self):
        end_process(self.proc)


def start_host(bus, peers, *args):
    host = TrayHost(bus, *args)
    peers.append(host)
    return host


def start_app(launch, server, bus):
    server.serve("/chat", CHAT)
    return launch(env={"DBUS_SESSION_BUS_ADDRESS": bus.address})


def shell_items(host, app):
    """The bus names of the declared icon and of the menu icon, by their ids."""
    names = {}
    for record in host.wait_registered(2):
        names[host.properties(record["registered"])["Id"]] = record["registered"]
    assert set(names) == {"main", f"{app.pid}-2"}, names
    return names["main"], names[f"{app.pid}-2"]


def pixels(pixmaps):
    """The one (width, height, ARGB bytes) of an IconPixmap value."""
    assert len(pixmaps) == 1, pixmaps
    width, height, data = pixmaps[0]
    return width, height, bytes.fromhex(data["bytes"])


def menu_items(host, name):
    revision, (root_id, root_props, children) = host.value(
        name, MENU_PATH, MENU, "GetLayout", "(iias)", (0, -1, []))
    assert root_id == 0 and root_props.get("children-display") == "submenu"
    return revision, [{"id": child[0], **child[1], "children": child[2]} for child in children]


def item_id(host, name, label):
    _, items = menu_items(host, name)
    return next(item["id"] for item in items if item["label"] == label)


def minimise(display, window):
    # A raise still on its way to the window manager would undo the minimising.
    window_manager_caught_up(display, window)
    display.run("xdotool", "windowminimize", "--sync", window)
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" in display.xprop(window, "_NET_WM_STATE"), 15,
               what="the window to be minimised")


def restored_with_focus(display, window):
    wait_until(lambda: "_NET_WM_STATE_HIDDEN" not in display.xprop(window, "_NET_WM_STATE")
               and "Normal" in display.xprop(window, "WM_STATE"), 15,
               what="the window to come back")
    wait_until(lambda: display.run("xdotool", "getactivewindow", check=False).stdout.strip()
               == window, 15, what="the window to have the focus")


def window_manager_caught_up(display, window):
    """Returns once the window manager has handled every request made before: it
    handles them in order, so a state change asked now comes after them."""
    for change, present in (("add", True), ("remove", False)):
        display.run("wmctrl", "-i", "-r", window, "-b", f"{change},above")
        wait_until(lambda: ("_NET_WM_STATE_ABOVE" in display.xprop(window, "_NET_WM_STATE"))
                   == present, 15, what="the window manager")


def test_the_shell_shows_two_items_a_grey_one_and_one_with_its_menu(launch, server,
                                                                     private_bus, peers):
    host = start_host(private_bus, peers)
    app = start_app(launch, server, private_bus)
    declared, menu_icon = shell_items(host, app)

    # One connection per item, each owning its own name.
    records = {r["registered"]: r["sender"] for r in host.registered()}
    assert declared == f"org.kde.StatusNotifierItem-{app.pid}-1"
    assert menu_icon == f"org.kde.StatusNotifierItem-{app.pid}-2"
    assert records[declared] != records[menu_icon]

    first = host.properties(declared)
    assert first["Category"] == "ApplicationStatus"
    assert first["Status"] == "Active"
    assert first["Title"] == "Kelvora"
    assert first["ToolTip"][2] == ""
    assert first["ItemIsMenu"] is False  # menu on left click, but no menu
    # No menu path at all: a host that is given one asks there and loses the next click.
    assert "Menu" not in first
    asked = host.call(declared, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                      (ITEM, "Menu"))
    assert "error" in asked, asked
    width, height, argb = pixels(first["IconPixmap"])
    assert (width, height, len(argb)) == (32, 32, 32 * 32 * 4)
    alphas = argb[0::4]
    assert any(alphas) and not all(alphas)
    assert set(argb[1::4]) == set(argb[2::4]) == set(argb[3::4]) == {TEMPLATE_GREY}

    second = host.properties(menu_icon)
    assert second["Status"] == "Active"
    assert second["ItemIsMenu"] is False
    assert second["Menu"] == MENU_PATH
    width, height, argb = pixels(second["IconPixmap"])
    icon = GdkPixbuf.Pixbuf.new_from_file(str(ICON))
    assert (width, height) == (icon.get_width(), icon.get_height()) == (32, 32)
    rgba = icon.get_pixels()
    expected = bytearray()
    for i in range(0, len(rgba), 4):
        expected += bytes((rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]))
    assert argb == bytes(expected)  # the window icon in colour

    _, items = menu_items(host, menu_icon)
    assert [item["label"] for item in items] == ["Mở Kelvora", "Tiếp tục học", "Thoát"]
    for item in items:
        assert item["enabled"] is True and item["visible"] is True
        assert item["children"] == []
        assert not {"shortcut", "type", "toggle-type", "children-display"} & set(item)
    assert app.running()


def test_a_left_click_and_the_raise_items_restore_the_minimised_window(launch, server, display,
                                                                       private_bus, peers):
    host = start_host(private_bus, peers)
    app = start_app(launch, server, private_bus)
    declared, menu_icon = shell_items(host, app)
    window = launch.main_window(app)
    server.wait_for("loaded")

    def activate(x=20, y=5):
        host.value(menu_icon, ITEM_PATH, ITEM, "Activate", "(ii)", (x, y))

    def choose(label):
        number = item_id(host, menu_icon, label)
        host.value(menu_icon, MENU_PATH, MENU, "Event", "(isvu)",
                   (number, "clicked", VARIANT, 0))

    for action in (activate, lambda: choose("Mở Kelvora"), lambda: choose("Tiếp tục học")):
        minimise(display, window)
        action()
        restored_with_focus(display, window)

    # A middle click on the menu icon, and clicks and menu requests on the declared
    # icon, leave the window where it is.
    minimise(display, window)
    host.value(menu_icon, ITEM_PATH, ITEM, "SecondaryActivate", "(ii)", (20, 5))
    for method in ("Activate", "SecondaryActivate", "ContextMenu"):
        host.value(declared, ITEM_PATH, ITEM, method, "(ii)", (40, 5))
    host.value(menu_icon, MENU_PATH, MENU, "GetLayout", "(iias)", (0, 0, []))
    window_manager_caught_up(display, window)
    assert "_NET_WM_STATE_HIDDEN" in display.xprop(window, "_NET_WM_STATE")
    assert app.running()


def test_the_quit_item_ends_the_program_with_status_zero(launch, server, private_bus, peers):
    host = start_host(private_bus, peers)
    app = start_app(launch, server, private_bus)
    _, menu_icon = shell_items(host, app)
    launch.main_window(app)
    number = item_id(host, menu_icon, "Thoát")
    host.call(menu_icon, MENU_PATH, MENU, "Event", "(isvu)",
              (number, "clicked", {"variant": ["i", 0]}, 0))
    assert app.wait_exit(20) == 0


def test_icons_wait_for_a_watcher_and_register_again_when_it_restarts(launch, server, display,
                                                                      private_bus, peers):
    # A host without the watcher name: it can see the bus, but nobody registers.
    bystander = start_host(private_bus, peers, "--no-watcher")
    app = start_app(launch, server, private_bus)
    launch.main_window(app)
    assert server.wait_for("loaded") == 1
    expected = {f"org.kde.StatusNotifierItem-{app.pid}-1",
                f"org.kde.StatusNotifierItem-{app.pid}-2"}

    for _ in range(2):
        watcher = start_host(private_bus, peers)
        assert {r["registered"] for r in watcher.wait_registered(2)} == expected
        watcher.close()
        peers.remove(watcher)
    assert bystander.registered() == []
    assert app.running()
    assert "StatusNotifier" not in app.output()


def test_a_hostile_host_gets_errors_and_the_program_lives(launch, server, private_bus, peers):
    host = start_host(private_bus, peers)
    app = start_app(launch, server, private_bus)
    declared, menu_icon = shell_items(host, app)
    revision, items = menu_items(host, menu_icon)
    known = items[0]["id"]
    unknown = max(item["id"] for item in items) + 1000

    bad_calls = [
        (menu_icon, ITEM_PATH, ITEM, "Activate", "(ss)", ("x", "y")),
        (menu_icon, ITEM_PATH, ITEM, "ContextMenu", "(i)", (1,)),
        (menu_icon, ITEM_PATH, ITEM, "Activate", None, ()),
        (menu_icon, MENU_PATH, MENU, "Event", "(isvu)",
         (unknown, "clicked", VARIANT, 0)),
        (menu_icon, MENU_PATH, MENU, "Event", "(iss)", (known, "clicked", "x")),
        (menu_icon, MENU_PATH, MENU, "GetLayout", "(iias)", (unknown, -1, [])),
        (menu_icon, MENU_PATH, MENU, "GetLayout", "(sss)", ("0", "-1", "")),
        (menu_icon, MENU_PATH, MENU, "GetProperty", "(is)", (unknown, "label")),
        (menu_icon, MENU_PATH, MENU, "GetProperty", "(is)", (known, "no-such-property")),
        (menu_icon, MENU_PATH, MENU, "AboutToShow", "(i)", (-5,)),
        (menu_icon, MENU_PATH, MENU, "EventGroup", "(a(isvu))",
         ([(unknown, "clicked", VARIANT, 0)],)),
        (menu_icon, MENU_PATH, MENU, "GetGroupProperties", "(aias)",
         (list(range(5000)), [])),
        (menu_icon, ITEM_PATH, "org.freedesktop.DBus.Properties", "Get", "(ss)",
         (ITEM, "NoSuchProperty")),
        (declared, "/Elsewhere", ITEM, "Activate", "(ii)", (1, 1)),
    ]
    for call in bad_calls:
        reply = host.call(*call)
        assert "error" in reply, (call, reply)

    # Unknown ids in a group are named; the known ones are still read.
    group = host.value(menu_icon, MENU_PATH, MENU, "AboutToShowGroup", "(ai)",
                       ([known, unknown],))
    assert group == [[], [unknown]]
    props = host.value(menu_icon, MENU_PATH, MENU, "GetGroupProperties", "(aias)",
                       ([unknown, known], ["label"]))
    assert props == [[[known, {"label": "Mở Kelvora"}]]]
    assert host.value(menu_icon, MENU_PATH, MENU, "GetProperty", "(is)",
                      (known, "label")) == ["Mở Kelvora"]
    # Every level the host asks for, however deep, is answered from what exists.
    again, _ = host.value(menu_icon, MENU_PATH, MENU, "GetLayout", "(iias)",
                          (0, 2 ** 31 - 1, ["label"]))
    assert again == revision
    assert app.running()
    assert host.properties(menu_icon)["Id"] == f"{app.pid}-2"



def test_the_menu_icon_pops_its_menu_up_where_the_host_says(launch, server, display,
                                                            private_bus, peers):
    host = start_host(private_bus, peers)
    app = start_app(launch, server, private_bus)
    _, menu_icon = shell_items(host, app)
    window = launch.main_window(app)
    server.wait_for("loaded")
    minimise(display, window)

    host.value(menu_icon, ITEM_PATH, ITEM, "ContextMenu", "(ii)", (700, 400))

    def popup():
        # GTK keeps small helper windows off the screen; the menu is on it.
        for found in display.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                                 check=False).stdout.split():
            geometry = display.run("xdotool", "getwindowgeometry", found, check=False).stdout
            if found != window and "Position: -" not in geometry:
                return geometry
        return None
    geometry = wait_until(popup, 15, what="the menu to open")
    assert "Position: 700,400" in geometry, geometry
    # The menu holds the keyboard: the first item, chosen by keys, opens the window.
    display.run("xdotool", "key", "Down", "Return")
    restored_with_focus(display, window)
    assert app.running()
    assert "Gtk-WARNING" not in app.output()
