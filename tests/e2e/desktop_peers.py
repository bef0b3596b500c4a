"""Small stand-ins for the desktop around the shell, each run as its own process by
the window event tests:

  portal [--scheme N] [--version-1] [--silent]
      the appearance portal: org.freedesktop.portal.Desktop on the session bus with
      org.freedesktop.portal.Settings. With --version-1 it has only Read, whose value
      comes wrapped in one variant more; with --silent it answers no read at all. Reads commands from standard input:
      "set N" changes color-scheme and sends SettingChanged; "other" sends a
      SettingChanged of another setting. Prints "ready", then "call <Method>" for
      every read it answers; "taken <who holds it>", and ends, when another program
      has the portal's name.
  xsettings NAME=VALUE...
      an XSETTINGS manager on $DISPLAY (integers as "i:5"). "set NAME VALUE" on
      standard input changes a setting. Prints "ready" once it owns the selection.
  drag-source PATH...
      a window whose whole area drags the files as text/uri-list. Prints
      "window <id>", then "ready"; "drag-begin" and "drag-end" as drags go.
"""

import ctypes
import struct
import sys
import threading

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GdkX11, Gio, GLib, Gtk  # noqa: E402,F401  (GdkX11: get_xid)

import bus_names  # noqa: E402

SETTINGS_XML = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    {read_one}
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

READ_ONE_XML = """
    <method name="ReadOne">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
"""


def say(line):
    print(line, flush=True)


def on_stdin_lines(handle):
    """Calls `handle(words)` on the main loop for every line of standard input; ends
    the loop at its end."""
    def run(words):
        handle(words)
        return GLib.SOURCE_REMOVE

    def read():
        for line in sys.stdin:
            words = line.split()
            if words:
                GLib.idle_add(run, words)
        GLib.idle_add(loop.quit)

    loop = GLib.MainLoop()
    threading.Thread(target=read, daemon=True).start()
    return loop


def portal(args):
    version_1 = "--version-1" in args
    silent = "--silent" in args
    unanswered = []
    scheme = int(args[args.index("--scheme") + 1]) if "--scheme" in args else 0
    state = {"scheme": scheme}
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(
        SETTINGS_XML.format(read_one="" if version_1 else READ_ONE_XML)).interfaces[0]
    path, interface = "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings"

    def value_of(namespace, key):
        if (namespace, key) == ("org.freedesktop.appearance", "color-scheme"):
            return GLib.Variant("u", state["scheme"])
        return None

    def call(connection, sender, object_path, interface_name, method, params, invocation):
        namespace, key = params.unpack()
        say(f"call {method}")
        value = value_of(namespace, key)
        if silent:
            unanswered.append(invocation)
        elif value is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                         "Requested setting not found")
        elif method == "Read":
            invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))
        else:
            invocation.return_value(GLib.Variant("(v)", (value,)))

    def get_property(connection, sender, object_path, interface_name, name):
        return GLib.Variant("u", 1 if version_1 else 2)

    bus.register_object(path, info, call, get_property, None)

    def changed(namespace, key, value):
        bus.emit_signal(None, path, interface, "SettingChanged",
                        GLib.Variant("(ssv)", (namespace, key, value)))

    def handle(words):
        if words[0] == "set":
            state["scheme"] = int(words[1])
            changed("org.freedesktop.appearance", "color-scheme",
                    GLib.Variant("u", state["scheme"]))
        elif words[0] == "other":
            changed("org.freedesktop.appearance", "accent-color",
                    GLib.Variant("(ddd)", (0.1, 0.2, 0.3)))
            changed("org.gnome.desktop.interface", "color-scheme", GLib.Variant("u", 1))
        bus.flush_sync(None)
        say(f"done {' '.join(words)}")

    loop = on_stdin_lines(handle)
    bus_names.own(bus, "org.freedesktop.portal.Desktop", lambda: say("ready"),
                  lambda message: say(f"{bus_names.TAKEN} {message}"))
    loop.run()


class XSettings:
    """The XSETTINGS manager side: the selection, its window and the settings
    property, written with Xlib through ctypes."""

    def __init__(self, settings):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XRootWindow.restype = ctypes.c_ulong
        x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x11.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                           ctypes.c_ulong]
        x11.XGetSelectionOwner.restype = ctypes.c_ulong
        x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]

        self.dpy = x11.XOpenDisplay(None)
        if not self.dpy:
            raise SystemExit("cannot open the display")
        screen = x11.XDefaultScreen(self.dpy)
        self.root = x11.XRootWindow(self.dpy, screen)
        self.window = x11.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1, 1, 0, 0, 0)
        self.property = x11.XInternAtom(self.dpy, b"_XSETTINGS_SETTINGS", 0)
        self.selection = x11.XInternAtom(self.dpy, f"_XSETTINGS_S{screen}".encode(), 0)
        self.settings = dict(settings)
        self.serial = 0
        self.write()
        x11.XSetSelectionOwner(self.dpy, self.selection, self.window, 0)
        if x11.XGetSelectionOwner(self.dpy, self.selection) != self.window:
            raise SystemExit("another XSETTINGS manager runs")
        self.announce()
        x11.XSync(self.dpy, 0)

    def write(self):
        body = b""
        for name, value in sorted(self.settings.items()):
            raw = name.encode()
            head = struct.pack("<BxH", 0 if isinstance(value, int) else 1, len(raw))
            body += head + raw + b"\0" * (-len(raw) % 4) + struct.pack("<I", self.serial)
            if isinstance(value, int):
                body += struct.pack("<i", value)
            else:
                text = value.encode()
                body += struct.pack("<I", len(text)) + text + b"\0" * (-len(text) % 4)
        data = struct.pack("<BxxxII", 0, self.serial, len(self.settings)) + body
        self.serial += 1
        self.x11.XChangeProperty(self.dpy, self.window, self.property, self.property, 8, 0,
                                 data, len(data))
        self.x11.XSync(self.dpy, 0)

    def announce(self):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                        ("pad", ctypes.c_char * 96)]

        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.window = self.root
        event.message_type = self.x11.XInternAtom(self.dpy, b"MANAGER", 0)
        event.format = 32
        event.data[0] = 0
        event.data[1] = self.selection
        event.data[2] = self.window
        self.x11.XSendEvent(self.dpy, self.root, 0, 1 << 17, ctypes.byref(event))  # StructureNotify


def parse_setting(text):
    return int(text[2:]) if text.startswith("i:") else text


def xsettings(args):
    manager = XSettings({k: parse_setting(v) for k, v in (a.split("=", 1) for a in args)})

    def handle(words):
        if words[0] == "set" and len(words) == 3:
            manager.settings[words[1]] = parse_setting(words[2])
            manager.write()
        say(f"done {' '.join(words)}")

    loop = on_stdin_lines(handle)
    say("ready")
    loop.run()


def drag_source(paths):
    uris = [Gio.File.new_for_path(p).get_uri() for p in paths]
    # The title must not match the shell's window in searches by name.
    window = Gtk.Window(title="test peer")
    # Small and in the corner, clear of the shell's centred window.
    window.set_default_size(120, 120)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [],
                         Gdk.DragAction.COPY | Gdk.DragAction.MOVE)
    area.drag_source_add_uri_targets()

    def get_data(widget, context, selection, info, time):
        selection.set_uris(uris)

    area.connect("drag-data-get", get_data)
    area.connect("drag-begin", lambda *a: say("drag-begin"))
    area.connect("drag-end", lambda *a: say("drag-end"))
    window.connect("destroy", Gtk.main_quit)

    def mapped(*_):
        say(f"window {window.get_window().get_xid()}")
        say("ready")

    window.connect("map-event", mapped)
    window.move(0, 0)
    window.show_all()

    def read():
        sys.stdin.read()
        GLib.idle_add(Gtk.main_quit)

    threading.Thread(target=read, daemon=True).start()
    Gtk.main()


if __name__ == "__main__":
    role, rest = sys.argv[1], sys.argv[2:]
    {"portal": portal, "xsettings": xsettings, "drag-source": drag_source}[role](rest)
