"""The tests' own desktop: the buses start only the services a test names, the peers
a test plays keep their names or fail saying who has them, and no program a test
starts takes the desktop of the machine that runs it."""

import os
from pathlib import Path

import pytest
from gi.repository import Gio, GLib

from harness import PrivateBus, end_process, wait_until
from test_notifications import NotificationPeer
from test_tray import TrayHost
from test_window_events import start_peer

DBUS = ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus")
# RequestName's flags and answers.
REPLACE_EXISTING, DO_NOT_QUEUE = 2, 4
PRIMARY_OWNER, EXISTS = 1, 3


def connect(bus):
    return Gio.DBusConnection.new_for_address_sync(
        bus.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
        | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)


def bus_call(connection, method, signature=None, args=()):
    params = GLib.Variant(signature, tuple(args)) if signature else None
    return connection.call_sync(*DBUS, method, params, None, Gio.DBusCallFlags.NONE, 10000,
                                None).unpack()


def activatable(bus):
    connection = connect(bus)
    try:
        return sorted(bus_call(connection, "ListActivatableNames")[0])
    finally:
        connection.close_sync(None)


def test_the_buses_start_only_the_services_a_test_names(bus, private_bus, tmp_path):
    # The run's bus and a test's own: nothing but the bus itself, whatever the
    # machine has installed (dunst, which deps.sh installs, at least).
    assert activatable(bus) == ["org.freedesktop.DBus"]
    assert activatable(private_bus) == ["org.freedesktop.DBus"]

    # A test that asks for a real component gets that one and no other.
    named = PrivateBus(tmp_path / "named", services=["org.knopwob.dunst.service"])
    try:
        assert activatable(named) == ["org.freedesktop.DBus", "org.freedesktop.Notifications"]
    finally:
        named.close()
    with pytest.raises(FileNotFoundError, match="org.example.Missing.service"):
        PrivateBus(tmp_path / "missing", services=["org.example.Missing.service"])


def _portal(bus, display, started):
    return start_peer(started, display, bus, "portal")


def _notifications(bus, display, started):
    peer = NotificationPeer(bus)
    started.append(peer)
    return peer


def _tray(bus, display, started):
    peer = TrayHost(bus)
    started.append(peer)
    return peer


@pytest.mark.parametrize("name, start", [
    ("org.freedesktop.portal.Desktop", _portal),
    ("org.freedesktop.Notifications", _notifications),
    ("org.kde.StatusNotifierWatcher", _tray),
], ids=["portal", "notifications", "tray"])
def test_a_peer_keeps_its_name_and_fails_clearly_when_it_is_taken(name, start, private_bus,
                                                                  display):
    started = []
    other = connect(private_bus)
    try:
        # Played by the peer: another program can neither replace it nor queue.
        start(private_bus, display, started)
        assert bus_call(other, "RequestName", "(su)",
                        (name, REPLACE_EXISTING | DO_NOT_QUEUE))[0] == EXISTS
        for peer in started:
            end_process(peer.proc)
        started.clear()
        wait_until(lambda: not bus_call(other, "NameHasOwner", "(s)", (name,))[0], 10,
                   what=f"{name} to be free")

        # Held by another program (as a real service would be): the peer ends at
        # once, naming the holder, and the holder keeps the name.
        assert bus_call(other, "RequestName", "(su)", (name, DO_NOT_QUEUE))[0] == PRIMARY_OWNER
        with pytest.raises(pytest.fail.Exception,
                           match=f"{name} is held on the test's bus by "
                                 f"{other.get_unique_name()}, pid {os.getpid()} "):
            start(private_bus, display, started)
        assert bus_call(other, "GetNameOwner", "(s)", (name,))[0] == other.get_unique_name()
    finally:
        for peer in started:
            end_process(peer.proc)
        other.close_sync(None)


# What a developer's desktop session may have set, each a way the machine's desktop
# would reach a test's program.
MACHINE_DESKTOP = {
    "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland", "DESKTOP_SESSION": "plasma",
    "GTK_IM_MODULE": "ibus", "QT_IM_MODULE": "ibus", "XMODIFIERS": "@im=ibus",
    "GTK_THEME": "Adwaita:dark", "GTK_MODULES": "gail:atk-bridge", "GDK_SCALE": "3",
    "GSETTINGS_BACKEND": "dconf", "AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/at-spi",
    "NO_AT_BRIDGE": "0", "DISPLAY": ":99", "WAYLAND_DISPLAY": "wayland-9",
    "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus",
}
TEST_DESKTOP = {"NO_AT_BRIDGE": "1", "GTK_IM_MODULE": "gtk-im-context-simple",
                "XMODIFIERS": "@im=none", "GSETTINGS_BACKEND": "memory"}


def _environ(pid):
    raw = Path(f"/proc/{pid}/environ").read_bytes()
    return dict(item.split("=", 1) for item in raw.decode(errors="replace").split("\0") if item)


def test_no_program_takes_the_machines_desktop(monkeypatch, launch, server, display,
                                               private_bus):
    for key, value in MACHINE_DESKTOP.items():
        monkeypatch.setenv(key, value)
    server.serve("/chat", "<!DOCTYPE html><title>Kelvora</title>")
    app = launch()
    launch.main_window(app)
    peer = TrayHost(private_bus)
    try:
        programs = {"shell": (_environ(app.pid), launch.bus.address),
                    "peer": (_environ(peer.proc.pid), private_bus.address)}
        for program, (env, address) in programs.items():
            inherited = {k: env[k] for k, v in MACHINE_DESKTOP.items() if env.get(k) == v}
            assert inherited == {}, program
            assert {k: env.get(k) for k in TEST_DESKTOP} == TEST_DESKTOP, program
            assert env["DBUS_SESSION_BUS_ADDRESS"] == address, program
        assert programs["shell"][0]["DISPLAY"] == display.name
    finally:
        peer.close()
