"""A well-known name for a test peer: the peer owns it so that nothing replaces it
(no ALLOW_REPLACEMENT) and does not queue for a name another program holds
(DO_NOT_QUEUE): it says who holds it and ends, so that the test fails at once and
says why instead of talking to someone else's service."""

import os
import sys
from pathlib import Path

from gi.repository import Gio, GLib

TAKEN = "taken"


def holder(bus, name):
    """Who owns `name` on `bus`: its pid and command line, as far as the bus tells."""
    def ask(method, arg):
        return bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus", method, GLib.Variant("(s)", (arg,)),
                             None, Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]

    try:
        owner = ask("GetNameOwner", name)
    except GLib.Error:
        return "no one now (the bus may have gone)"
    try:
        pid = ask("GetConnectionUnixProcessID", owner)
        command = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(
            errors="replace").strip()
        return f"{owner}, pid {pid} ({command})"
    except (GLib.Error, OSError):
        return owner


def own(bus, name, on_owned, say_taken):
    """Owns `name` on `bus`: `on_owned()` once it is ours; when it is not (or no
    longer), `say_taken(message)` and the process ends with status 3."""
    def lost(_connection, _name):
        say_taken(f"{name} is held on the test's bus by {holder(bus, name)}")
        sys.stdout.flush()
        os._exit(3)

    return Gio.bus_own_name_on_connection(bus, name, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                          lambda *_: on_owned(), lost)
