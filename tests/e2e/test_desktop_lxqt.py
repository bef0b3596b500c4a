"""The shell under LXQt's panel (lxqt-panel, whose status notifier plugin is the
watcher and the host) with openbox: the icons as the panel lists and draws them,
clicks on them with the real pointer and the menu the panel builds from the
shell's dbusmenu, driven with the keyboard as a person would."""

import subprocess

import pytest

from desktops import click, icons_in, minimise, need, restored, window_geometry
from harness import end_process, page, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_lxqt]

PANEL_CONF = """[General]
__userfile__=true
panels=panel1

[panel1]
plugins=statusnotifier
position=Top
alignment=-1
desktop=0
panelSize=40
iconSize=32
lineCount=1
width=100
width-percent=true
hidable=false

[statusnotifier]
alignment=Right
type=statusnotifier
"""

CHAT = page("<h1>Kelvora</h1>", "<script>addEventListener('load', () => report('loaded', 1));"
                                "</script>")


def registered_items(bus):
    out = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierWatcher",
         "--object-path", "/StatusNotifierWatcher", "--method",
         "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierWatcher",
         "RegisteredStatusNotifierItems"],
        env=bus.env(), capture_output=True, text=True, timeout=30)
    return out.stdout if out.returncode == 0 else ""


def panel_windows(display):
    return display.run("xdotool", "search", "--onlyvisible", "--class", "lxqt-panel",
                       check=False).stdout.split()


@pytest.fixture
def panel(display, private_bus, tmp_path):
    program = need("lxqt-panel")
    config = tmp_path / "panel-config"
    (config / "lxqt").mkdir(parents=True)
    (config / "lxqt" / "panel.conf").write_text(PANEL_CONF)
    proc = subprocess.Popen(
        [program], env=private_bus.env({"DISPLAY": display.name, "HOME": str(tmp_path),
                                        "XDG_CONFIG_HOME": str(config),
                                        "QT_QPA_PLATFORM": "xcb"}),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: "@as" in registered_items(private_bus) or
                   "[" in registered_items(private_bus), 30, what="lxqt-panel's watcher")
        windows = wait_until(lambda: panel_windows(display), 30, what="the panel's window")
        yield windows[0]
    finally:
        end_process(proc)


def test_lxqt_panel_shows_both_icons_and_the_menu_after_a_click_on_the_grey_one(
        launch, server, display, private_bus, panel):
    server.serve("/chat", CHAT)
    app = launch(env={"DBUS_SESSION_BUS_ADDRESS": private_bus.address})
    window = launch.main_window(app)
    server.wait_for("loaded")

    # Both icons are registered with the panel's watcher and drawn, one grey, one coloured.
    wait_until(lambda: registered_items(private_bus).count("StatusNotifierItem") >= 2, 30,
               what="the shell's two icons in the panel's watcher")
    box = window_geometry(display, panel)

    def drawn():
        icons = icons_in(display, box)
        return icons if sorted(i[2] for i in icons) == [False, True] else None
    icons = wait_until(drawn, 30, interval=0.3, what="a grey and a coloured icon in the panel")
    grey = next(i for i in icons if not i[2])
    coloured = next(i for i in icons if i[2])

    # A left click on the coloured icon brings the minimised window back.
    minimise(display, window)
    click(display, coloured[0], coloured[1])
    restored(display, window)

    def open_menu():
        before = set(panel_windows(display))
        click(display, coloured[0], coloured[1], button=3)
        wait_until(lambda: set(panel_windows(display)) - before, 15,
                   what="the panel to open the menu")

    # A right click on the grey icon shows nothing and leaves the next one working.
    click(display, grey[0], grey[1], button=3)
    assert app.running()
    minimise(display, window)
    open_menu()
    display.run("xdotool", "key", "Down", "Return")  # the first item: "Mở Kelvora"
    restored(display, window)

    open_menu()
    display.run("xdotool", "key", "Up", "Return")  # the last item: "Thoát"
    assert app.wait_exit(20) == 0
