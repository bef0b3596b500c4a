"""A hostile local program: floods one status icon with calls on the bus of
DBUS_SESSION_BUS_ADDRESS, as fast as the bus takes them, asking for no replies.
Writes "sent <n>" once every call is on its way."""

import argparse

import dbus
import dbus.lowlevel

ITEM = ("/StatusNotifierItem", "org.kde.StatusNotifierItem")
MENU = ("/MenuBar", "com.canonical.dbusmenu")
CALLS = [
    (ITEM, "ContextMenu", "ii", (30, 5)),
    (ITEM, "Activate", "ii", (30, 5)),
    (MENU, "GetLayout", "iias", (0, -1, [])),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("dest")
    parser.add_argument("count", type=int)
    options = parser.parse_args()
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
