"""A notification server for the tests: owns org.freedesktop.Notifications on the
bus of DBUS_SESSION_BUS_ADDRESS, writes each call it gets as one JSON line on
standard output and takes commands as JSON lines on standard input.

Output: {"ready": "<unique name>"} once the name is owned (or {"taken": "<who holds
it>"}, and the server ends, when another program has it), then one line per call
with the wall-clock time it came: {"call": "Notify", "sender": ..., "time": t,
"id": n, "app_name": ..., "replaces_id": ..., "app_icon": ..., "summary": ...,
"body": ..., "actions": [...], "hints": {...}, "expire_timeout": ...},
{"call": "GetCapabilities", "sender": ..., "time": t}, and so on.

Commands: {"emit": "ActionInvoked", "id": n, "action": "default"},
{"emit": "ActivationToken", "id": n, "token": "..."} and
{"emit": "NotificationClosed", "id": n, "reason": 2}; {"answer": true} answers the
calls held by --hang; {"release": true} gives the name up.

--capabilities a,b,c   what GetCapabilities answers (default: actions,body,sound)
--hang                 answers nothing until told to
"""

import argparse
import json
import sys
import time

from gi.repository import Gio, GLib

import bus_names

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"

INTERFACE = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>
"""


def out(record):
    sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")
    sys.stdout.flush()


class Server:
    def __init__(self, capabilities, hang):
        self.capabilities = capabilities
        self.hang = hang
        self.held = []
        self.next_id = 1
        self.loop = GLib.MainLoop()
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACE).interfaces[0]
        self.bus.register_object(PATH, info, self.on_call, None, None)
        self.owner = bus_names.own(self.bus, NAME, self.on_acquired,
                                   lambda message: out({bus_names.TAKEN: message}))
        GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, self.on_command)

    def on_acquired(self):
        out({"ready": self.bus.get_unique_name()})

    def on_call(self, _bus, sender, _path, _iface, method, params, invocation):
        record = {"call": method, "sender": sender, "time": time.time()}
        if method == "Notify":
            (app_name, replaces_id, app_icon, summary, body, actions, hints,
             expire_timeout) = params.unpack()
            record.update(id=self.next_id, app_name=app_name, replaces_id=replaces_id,
                          app_icon=app_icon, summary=summary, body=body, actions=actions,
                          hints=hints, expire_timeout=expire_timeout)
            answer = GLib.Variant("(u)", (self.next_id,))
            self.next_id += 1
        elif method == "GetCapabilities":
            answer = GLib.Variant("(as)", (self.capabilities,))
        elif method == "GetServerInformation":
            answer = GLib.Variant("(ssss)", ("test-server", "kelvora-tests", "1.0", "1.2"))
        else:
            record["id"] = params.unpack()[0]
            answer = None
        out(record)
        if self.hang:
            self.held.append((invocation, answer))
        else:
            invocation.return_value(answer)

    def on_command(self, fd, condition):
        if condition & GLib.IO_HUP and not condition & GLib.IO_IN:
            self.loop.quit()
            return False
        line = sys.stdin.readline()
        if not line:
            self.loop.quit()
            return False
        command = json.loads(line)
        if "emit" in command:
            signal = command["emit"]
            if signal == "ActionInvoked":
                args = GLib.Variant("(us)", (command["id"], command.get("action", "default")))
            elif signal == "ActivationToken":
                args = GLib.Variant("(us)", (command["id"], command["token"]))
            else:
                args = GLib.Variant("(uu)", (command["id"], command.get("reason", 2)))
            self.bus.emit_signal(None, PATH, NAME, signal, args)
            self.bus.flush_sync(None)
            out({"emitted": signal, "id": command["id"]})
        elif command.get("answer"):
            self.hang = False
            for invocation, answer in self.held:
                invocation.return_value(answer)
            self.held.clear()
            out({"answered": True})
        elif command.get("release"):
            Gio.bus_unown_name(self.owner)
            self.bus.flush_sync(None)
            out({"released": True})
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capabilities", default="actions,body,sound")
    parser.add_argument("--hang", action="store_true")
    args = parser.parse_args()
    capabilities = [c for c in args.capabilities.split(",") if c]
    Server(capabilities, args.hang).loop.run()


if __name__ == "__main__":
    main()
