"""A hostile local program: floods one status icon with calls on the bus of
DBUS_SESSION_BUS_ADDRESS, as fast as the bus takes them, asking for no replies.
With --layout-names only menu layouts are asked for, each naming that many
properties (a large call that is slow to answer). Writes "sent <n>" once every call
is on its way."""

import argparse

import dbus
import dbus.lowlevel
from gi.repository import Gio, GLib

ITEM = ("/StatusNotifierItem", "org.kde.StatusNotifierItem")
MENU = ("/MenuBar", "com.canonical.dbusmenu")
CALLS = [
    (ITEM, "ContextMenu", "ii", (30, 5)),
    (ITEM, "Activate", "ii", (30, 5)),
    (MENU, "GetLayout", "iias", (0, -1, [])),
]


def flood_layouts(dest, count, names):
    # GDBus, so that the one large body is built once rather than once a call.
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    body = GLib.Variant("(iias)", (0, -1, [f"p{i}" for i in range(names)]))
    (path, interface) = MENU
    for _ in range(count):
        message = Gio.DBusMessage.new_method_call(dest, path, interface, "GetLayout")
        message.set_body(body)
        message.set_flags(Gio.DBusMessageFlags.NO_REPLY_EXPECTED)
        connection.send_message(message, Gio.DBusSendMessageFlags.NONE)
    connection.flush_sync(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dest")
    parser.add_argument("count", type=int)
    parser.add_argument("--layout-names", type=int, default=0)
    options = parser.parse_args()
    if options.layout_names:
        flood_layouts(options.dest, options.count, options.layout_names)
        print(f"sent {options.count}", flush=True)
        return
    bus = dbus.SessionBus()
    for i in range(options.count):
        (path, interface), method, signature, args = CALLS[i % len(CALLS)]
        message = dbus.lowlevel.MethodCallMessage(options.dest, path, interface, method)
        message.append(*args, signature=signature)
        message.set_no_reply(True)
        bus.send_message(message)
    bus.flush()
    print(f"sent {options.count}", flush=True)


if __name__ == "__main__":
    main()
