"""The shell on Xfce: xfwm4 as the window manager and xfce4-panel with only its
notification area (the systray plugin, which is the StatusNotifierWatcher and the
host), its settings in xfconfd started on the test's bus: the icons as the panel
lists and draws them, the pointer's clicks and the menu the panel builds from the
shell's dbusmenu."""

import subprocess

import pytest

from desktops import need, page_tray_round, panel_round, registered_items, window_geometry
from harness import Display, PrivateBus, end_process, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_xfce]

PANEL_XML = """<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="40"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray">
      <property name="square-icons" type="bool" value="true"/>
    </property>
  </property>
</channel>
"""


@pytest.fixture(scope="module")
def display():
    """This module's own display, with xfwm4 in openbox's place."""
    xfwm4 = need("xfwm4")
    d = Display()
    end_process(d.wm)
    d.wm = subprocess.Popen([xfwm4, "--replace", "--compositor=off", "--sm-client-disable"],
                            env=d.child_env(), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    wait_until(lambda: _wm_name(d) == "Xfwm4", 20, what="xfwm4 to announce itself")
    yield d
    d.close()


def _wm_name(display):
    out = display.xprop_root("_NET_SUPPORTING_WM_CHECK")
    if "window id" not in out:
        return ""
    window = out.split()[-1]
    name = display.xprop(window, "_NET_WM_NAME")
    return name.split("=", 1)[1].strip().strip('"') if "=" in name else ""


def panel_windows(display):
    return display.run("xdotool", "search", "--onlyvisible", "--class", "xfce4-panel",
                       check=False).stdout.split()


@pytest.fixture
def xfce_bus(tmp_path):
    config = tmp_path / "xfce-config"
    channel = config / "xfce4/xfconf/xfce-perchannel-xml"
    channel.mkdir(parents=True)
    (channel / "xfce4-panel.xml").write_text(PANEL_XML)
    bus = PrivateBus(tmp_path / "bus", services=["org.xfce.Xfconf.service"],
                     env={"XDG_CONFIG_HOME": str(config), "HOME": str(tmp_path)})
    yield bus, config
    bus.close()


@pytest.fixture
def panel(display, xfce_bus, tmp_path):
    program = need("xfce4-panel")
    bus, config = xfce_bus
    proc = subprocess.Popen(
        [program, "--disable-wm-check"],
        env=bus.env({"DISPLAY": display.name, "HOME": str(tmp_path),
                     "XDG_CONFIG_HOME": str(config)}),
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: registered_items(bus), 30, what="the systray plugin's watcher")
        windows = wait_until(lambda: panel_windows(display), 30, what="the panel's window")
        yield bus, windows
    finally:
        end_process(proc)


def panel_box(display, windows):
    boxes = [window_geometry(display, w) for w in windows]
    return max(boxes, key=lambda b: b[2] * b[3])


def test_xfce4_panel_shows_both_icons_and_the_menu_brings_the_window_back_and_quits(
        launch, server, display, panel):
    bus, windows = panel
    assert _wm_name(display) == "Xfwm4"
    panel_round(launch, server, display, bus, lambda: panel_box(display, windows),
                grey_menu_is_the_panels=True)


def test_xfce4_panel_shows_a_pages_own_icon_and_menu(launch, server, display, panel):
    bus, windows = panel
    page_tray_round(launch, server, display, bus, lambda: panel_box(display, windows))
