"""A hostile local program: hands the running Kelvora many large batches of links
over the session bus of DBUS_SESSION_BUS_ADDRESS, the way a second start does
(org.freedesktop.Application.Open), as fast as the bus takes them and asking for
no replies. Batch i holds `links` links of `size` bytes that begin with
kelvora://flood/<i>/. Writes "sent <count>" once every batch is on its way."""

import argparse

import dbus
import dbus.lowlevel

NAME = "app.kelvora.desktop"
PATH = "/app/kelvora/desktop"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count", type=int)
    parser.add_argument("--links", type=int, default=16)
    parser.add_argument("--size", type=int, default=32 * 1024 - 64)
    options = parser.parse_args()
    bus = dbus.SessionBus()
    for i in range(options.count):
        links = []
        for k in range(options.links):
            head = f"kelvora://flood/{i}/{k}/"
            links.append(head + "a" * (options.size - len(head)))
        message = dbus.lowlevel.MethodCallMessage(NAME, PATH, "org.freedesktop.Application",
                                                  "Open")
        message.append(links, {}, signature="asa{sv}")
        message.set_no_reply(True)
        bus.send_message(message)
    bus.flush()
    print(f"sent {options.count}", flush=True)


if __name__ == "__main__":
    main()
