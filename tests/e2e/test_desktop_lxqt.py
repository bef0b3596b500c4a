"""The shell under LXQt's panel (lxqt-panel, whose status notifier plugin is the
watcher and the host) with openbox: the icons as the panel lists and draws them,
clicks on them with the real pointer and the menu the panel builds from the
shell's dbusmenu, driven with the keyboard as a person would."""

import subprocess

import pytest

from desktops import need, page_tray_round, panel_round, registered_items, window_geometry
from harness import end_process, wait_until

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
        wait_until(lambda: registered_items(private_bus), 30, what="lxqt-panel's watcher")
        windows = wait_until(lambda: panel_windows(display), 30, what="the panel's window")
        yield windows[0]
    finally:
        end_process(proc)


def test_lxqt_panel_shows_both_icons_and_the_menu_after_a_click_on_the_grey_one(
        launch, server, display, private_bus, panel):
    panel_round(launch, server, display, private_bus,
                lambda: window_geometry(display, panel))


def test_lxqt_panel_shows_a_pages_own_icon_and_menu(launch, server, display, private_bus,
                                                     panel):
    page_tray_round(launch, server, display, private_bus,
                    lambda: window_geometry(display, panel))
