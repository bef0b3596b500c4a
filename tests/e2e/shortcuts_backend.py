"""A GlobalShortcuts backend for the real xdg-desktop-portal frontend: the
org.freedesktop.impl.portal.GlobalShortcuts interface on the session bus, as a
desktop's portal backend has it, without a dialog.

Every call it answers is printed as one JSON line ({"call": ..., ...}) after a
first {"ready": <bus name>}. Commands, one JSON object a line on standard input:
  {"emit": "Activated" | "Deactivated", "session": PATH, "id": SHORTCUT_ID}
  {"refuse": TEXT}    BindShortcuts answers that the user cancelled when a
                      description holds TEXT
  {"leave_out": TEXT} BindShortcuts binds no shortcut whose description holds TEXT
"""

import json
import sys
import threading

from gi.repository import Gio, GLib

NAME = sys.argv[1]
PATH = "/org/freedesktop/portal/desktop"
INTERFACE = "org.freedesktop.impl.portal.GlobalShortcuts"

XML = f"""
<node>
  <interface name="{INTERFACE}">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/>
      <arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <method name="BindShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="a(sa{{sv}})" name="shortcuts" direction="in"/>
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="a{{sv}}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <method name="ListShortcuts">
      <arg type="o" name="handle" direction="in"/>
      <arg type="o" name="session_handle" direction="in"/>
      <arg type="u" name="response" direction="out"/>
      <arg type="a{{sv}}" name="results" direction="out"/>
    </method>
    <signal name="Activated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <signal name="Deactivated">
      <arg type="o" name="session_handle"/>
      <arg type="s" name="shortcut_id"/>
      <arg type="t" name="timestamp"/>
      <arg type="a{{sv}}" name="options"/>
    </signal>
    <signal name="ShortcutsChanged">
      <arg type="o" name="session_handle"/>
      <arg type="a(sa{{sv}})" name="shortcuts"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

state = {"refuse": [], "leave_out": [], "bound": {}}
connection = None


def say(record):
    print(json.dumps(record), flush=True)


def plain(shortcuts):
    return [[sid, info] for sid, info in shortcuts]


def on_call(conn, sender, path, interface, method, params, invocation):
    args = params.unpack()
    if method == "CreateSession":
        handle, session, app_id, options = args
        say({"call": method, "session": session, "app_id": app_id,
             "options": {k: v for k, v in options.items()}})
        invocation.return_value(GLib.Variant("(ua{sv})", (0, {})))
    elif method == "BindShortcuts":
        handle, session, shortcuts, parent, options = args
        say({"call": method, "session": session, "shortcuts": plain(shortcuts),
             "parent_window": parent})
        if any(text in info.get("description", "")
               for text in state["refuse"] for _, info in shortcuts):
            invocation.return_value(GLib.Variant("(ua{sv})", (1, {})))
            return
        bound = [(sid, {"description": GLib.Variant("s", info.get("description", "")),
                        "trigger_description": GLib.Variant("s", info.get("preferred_trigger", ""))})
                 for sid, info in shortcuts
                 if not any(text in info.get("description", "") for text in state["leave_out"])]
        state["bound"][session] = bound
        invocation.return_value(GLib.Variant(
            "(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})", bound)})))
    elif method == "ListShortcuts":
        handle, session = args
        say({"call": method, "session": session})
        invocation.return_value(GLib.Variant(
            "(ua{sv})", (0, {"shortcuts": GLib.Variant("a(sa{sv})",
                                                       state["bound"].get(session, []))})))


def on_get(conn, sender, path, interface, prop):
    return GLib.Variant("u", 1)


def run_command(line):
    command = json.loads(line)
    if "emit" in command:
        connection.emit_signal(None, PATH, INTERFACE, command["emit"], GLib.Variant(
            "(osta{sv})", (command["session"], command["id"], 0, {})))
        connection.flush_sync(None)
        say({"emitted": command["emit"], "id": command["id"]})
    elif "refuse" in command:
        state["refuse"].append(command["refuse"])
        say({"ok": "refuse"})
    elif "leave_out" in command:
        state["leave_out"].append(command["leave_out"])
        say({"ok": "leave_out"})
    return False


def read_commands(loop):
    for line in sys.stdin:
        GLib.idle_add(run_command, line)
    GLib.idle_add(loop.quit)


def main():
    global connection
    loop = GLib.MainLoop()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    connection.register_object(PATH, node.interfaces[0], on_call, on_get, None)

    def acquired(*_):
        say({"ready": NAME})

    Gio.bus_own_name_on_connection(connection, NAME, Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *_: loop.quit())
    threading.Thread(target=read_commands, args=(loop,), daemon=True).start()
    loop.run()


main()
