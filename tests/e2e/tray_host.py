"""A status-area host for the tests, on the bus of DBUS_SESSION_BUS_ADDRESS: owns
org.kde.StatusNotifierWatcher (unless --no-watcher), writes what it sees as JSON
lines on standard output and makes calls that standard input asks for, as a panel
would.

Output: {"ready": "<unique name>"} once the watcher name is owned (or the bus is
joined, with --no-watcher), or {"taken": "<who holds it>"}, and the host ends, when
another program has the watcher name; {"registered": "<service>", "sender": "<unique name>"}
for each RegisterStatusNotifierItem; {"reply": n, "value": [...]} or
{"reply": n, "error": "<D-Bus error name>", "message": "..."} for each call.

Commands: {"call": n, "dest": ..., "path": ..., "interface": ..., "method": ...,
"signature": "(ii)", "args": [1, 2]} calls a method ({"variant": ["s", "x"]} in
"args" is a variant); {"get_all": n, "dest": ...,
"path": ..., "interface": ...} reads every property. "signature" may describe
arguments of any type, so a test can send what a buggy or hostile host would.
Byte arrays come back as {"bytes": "<hex>"}.
"""

import argparse
import json
import sys

from gi.repository import Gio, GLib

import bus_names

NAME = "org.kde.StatusNotifierWatcher"
PATH = "/StatusNotifierWatcher"

INTERFACE = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <method name="RegisterStatusNotifierHost"><arg direction="in" type="s"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def out(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def revive(value):
    """JSON arguments as PyGObject takes them: {"variant": [type, value]} is a variant."""
    if isinstance(value, dict) and set(value) == {"variant"}:
        type_string, inner = value["variant"]
        return GLib.Variant(type_string, revive(inner))
    if isinstance(value, list):
        return [revive(v) for v in value]
    return value


def unpack(variant):
    """Like Variant.unpack, but byte arrays stay bytes at any depth."""
    type_string = variant.get_type_string()
    if type_string == "ay":
        return {"bytes": bytes(variant.get_data_as_bytes().get_data()).hex()}
    if type_string == "v":
        return unpack(variant.get_variant())
    if type_string.startswith("a{"):
        result = {}
        for i in range(variant.n_children()):
            entry = variant.get_child_value(i)
            result[str(unpack(entry.get_child_value(0)))] = unpack(entry.get_child_value(1))
        return result
    if type_string.startswith(("a", "(")):
        return [unpack(variant.get_child_value(i)) for i in range(variant.n_children())]
    return variant.unpack()


class Host:
    def __init__(self, watcher):
        self.loop = GLib.MainLoop()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.items = []
        if watcher:
            info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
            self.bus.register_object(PATH, info, self.on_call, self.on_get, None)
            bus_names.own(self.bus, NAME, self.on_acquired,
                          lambda message: out({bus_names.TAKEN: message}))
        else:
            out({"ready": self.bus.get_unique_name()})
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_command)

    def on_acquired(self):
        out({"ready": self.bus.get_unique_name()})

    def on_get(self, _bus, _sender, _path, _iface, prop):
        if prop == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", self.items)
        if prop == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        return GLib.Variant("i", 0)

    def on_call(self, _bus, sender, _path, _iface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            self.items.append(service)
            out({"registered": service, "sender": sender})
            self.bus.emit_signal(None, PATH, NAME, "StatusNotifierItemRegistered",
                                 GLib.Variant("(s)", (service,)))
        invocation.return_value(None)

    def finish(self, number):
        def done(bus, result):
            try:
                reply = bus.call_finish(result)
                out({"reply": number, "value": unpack(reply)})
            except GLib.Error as error:
                out({"reply": number, "error": Gio.DBusError.get_remote_error(error) or "",
                     "message": error.message})
        return done

    def on_command(self, _fd, condition):
        line = sys.stdin.readline()
        if not line:
            self.loop.quit()
            return False
        command = json.loads(line)
        if "call" in command:
            signature = command.get("signature")
            args = GLib.Variant(signature, tuple(revive(command["args"]))) if signature else None
            self.bus.call(command["dest"], command["path"], command["interface"],
                          command["method"], args, None, Gio.DBusCallFlags.NO_AUTO_START,
                          10000, None, self.finish(command["call"]))
        elif "get_all" in command:
            self.bus.call(command["dest"], command["path"], "org.freedesktop.DBus.Properties",
                          "GetAll", GLib.Variant("(s)", (command["interface"],)), None,
                          Gio.DBusCallFlags.NO_AUTO_START, 10000, None,
                          self.finish(command["get_all"]))
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--no-watcher", action="store_true")
    args = parser.parse_args()
    Host(not args.no_watcher).loop.run()


if __name__ == "__main__":
    main()
