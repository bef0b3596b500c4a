"""The pieces an end-to-end test runs against: a virtual X display with a window
manager, a private session bus, the page server on the development address and
the Kelvora binary itself. Every process started here is ended by its pid."""

import ctypes
import json
import os
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PORT = 9003
CHAT_URL = f"http://localhost:{PORT}/chat"


def wait_until(predicate, timeout, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


# What tells a program about the desktop around it: the buses, which desktop runs,
# its input method, accessibility, toolkit settings and theme. None of it comes from
# the machine that runs the tests; the fixtures set what each test relies on.
DESKTOP_PREFIXES = ("XDG_", "DBUS_", "WAYLAND_", "GTK_", "GDK_", "QT_", "AT_SPI_", "GIO_",
                    "GSETTINGS_", "IBUS_", "CLUTTER_", "KDE_", "GNOME_", "XCURSOR_")
DESKTOP_NAMES = {"DISPLAY", "XAUTHORITY", "XMODIFIERS", "SDL_IM_MODULE", "DESKTOP_SESSION",
                 "SESSION_MANAGER", "UBUNTU_MENUPROXY", "NO_AT_BRIDGE"}
# What every program of a test gets instead: no accessibility bus, GTK's own input
# method with no X input method server, settings kept in memory rather than in the
# machine's dconf database (whose service a test's bus does not start).
QUIET_DESKTOP = {"NO_AT_BRIDGE": "1", "GTK_IM_MODULE": "gtk-im-context-simple",
                 "XMODIFIERS": "@im=none", "GSETTINGS_BACKEND": "memory"}


def desktop_env(extra=None):
    """The machine's environment less its desktop, with QUIET_DESKTOP and `extra`
    (where a variable given as None is unset)."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(DESKTOP_PREFIXES) and k not in DESKTOP_NAMES}
    env.update(QUIET_DESKTOP)
    env.update(extra or {})
    return {k: v for k, v in env.items() if v is not None}


def descendants(pid):
    """Pids of every process below `pid`, read from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path(f"/proc/{entry}/stat").read_text()
        except OSError:
            continue
        ppid = int(stat.rsplit(")", 1)[1].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def still_running(proc, name, log_path):
    """True while a helper program runs; once it has ended, an error with its log."""
    if proc.poll() is not None:
        raise RuntimeError(f"{name} ended with {proc.returncode}: "
                           f"{Path(log_path).read_text(errors='replace')}")
    return True


def end_process(proc, timeout=5):
    """Ends a Popen and everything below it, by pid: SIGTERM, then SIGKILL."""
    if proc is None:
        return
    pids = descendants(proc.pid)
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait(timeout)
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def name_owned(bus, name):
    """Whether `name` has an owner on `bus` (anything with an `address`), asked with gdbus."""
    out = subprocess.run(
        ["gdbus", "call", "--address", bus.address, "--dest", "org.freedesktop.DBus",
         "--object-path", "/org/freedesktop/DBus", "--method",
         "org.freedesktop.DBus.NameHasOwner", name],
        capture_output=True, text=True, check=True).stdout
    return "true" in out


def build_wayland_client(source, protocol_xml, header, folder, flags=()):
    """Builds the small Wayland client `source` into `folder`, against the protocol's
    client header (named `header`, as the source includes it) and glue code, both
    generated there by wayland-scanner. Returns the program's path."""
    folder, source = Path(folder), Path(source)
    code = folder / f"{source.stem}-protocol.c"
    subprocess.run(["wayland-scanner", "client-header", str(protocol_xml), str(folder / header)],
                   check=True)
    subprocess.run(["wayland-scanner", "private-code", str(protocol_xml), str(code)], check=True)
    binary = folder / source.stem
    subprocess.run(["cc", *flags, f"-I{folder}", "-o", str(binary), str(source), str(code),
                    "-lwayland-client"], check=True)
    return binary


class Display:
    """Xvfb plus openbox, ready once the window manager has announced itself."""

    def __init__(self, width=1600, height=1000):
        self.width, self.height = width, height
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            end_process(self.xvfb)
            raise RuntimeError("Xvfb did not start")
        self.name = f":{number}"
        self.env = {"DISPLAY": self.name}
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.child_env(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: "window id" in self.xprop_root("_NET_SUPPORTING_WM_CHECK"), 20,
                   what="openbox to announce itself")

    def child_env(self, extra=None):
        return desktop_env({**self.env, **(extra or {})})

    def run(self, *args, check=True):
        return subprocess.run(list(args), env=self.child_env(), capture_output=True, text=True,
                              check=check, timeout=30)

    def xprop_root(self, prop):
        return self.run("xprop", "-root", prop, check=False).stdout

    def xprop(self, window, *props):
        return self.run("xprop", "-id", str(window), *props, check=False).stdout

    def screenshot(self, path):
        self.run("/usr/bin/import", "-display", self.name, "-window", "root", str(path),
                 check=False)

    def pixels(self):
        """The screen as RGB bytes, width * height * 3."""
        out = subprocess.run(["/usr/bin/import", "-display", self.name, "-window", "root",
                              "-depth", "8", "rgb:-"], capture_output=True, timeout=30)
        return out.stdout

    def close_window(self, window):
        """Asks the window manager to close the window, as a title-bar close button does."""
        _send_net_close_window(self.name, int(window))

    def close(self):
        end_process(self.wm)
        end_process(self.xvfb)


def program_env(display, bus, home):
    """The environment of one program run on `display` and `bus`, with `home` as its
    HOME and its XDG data, cache and config folders below it."""
    return display.child_env({
        "DBUS_SESSION_BUS_ADDRESS": bus.address, "HOME": home,
        "XDG_DATA_HOME": f"{home}/data", "XDG_CACHE_HOME": f"{home}/cache",
        "XDG_CONFIG_HOME": f"{home}/config"})


def _send_net_close_window(display_name, window):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_char * 96)]

    dpy = x11.XOpenDisplay(display_name.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display_name}")
    try:
        event = ClientMessage()
        event.type = 33  # ClientMessage
        event.send_event = 1
        event.window = window
        event.message_type = x11.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0)
        event.format = 32
        event.data[0] = 0  # CurrentTime
        event.data[1] = 2  # source: pager / user action
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, mask, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class SessionBus:
    """The run's session bus: a daemon of the tests' own, without service activation,
    whatever bus the run itself was started on (dbus-run-session's activates the
    machine's services)."""

    def __init__(self):
        self.folder = Path(tempfile.mkdtemp(prefix="kelvora-bus-"))
        self.bus = PrivateBus(self.folder)
        self.address = self.bus.address

    def env(self, extra=None):
        return self.bus.env(extra)

    def close(self):
        self.bus.close()
        shutil.rmtree(self.folder, ignore_errors=True)


REPORT_SCRIPT = """
<script>
  {
    // Posts one check's result to the test's page server.
    // keepalive: a report sent just before the page navigates (history buttons, reloads)
    // must still arrive.
    // Reports travel on separate requests and may arrive out of order: each carries its
    // document (its start time, read once: the engine works it out afresh on every
    // read, and two reads may differ) and its number among this document's reports of
    // that name.
    const page = performance.timeOrigin;
    const sent = new Map();
    window.report = (name, value) => {
      const seq = (sent.get(name) || 0) + 1;
      sent.set(name, seq);
      return fetch("/result", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ name, value, page, seq }),
        keepalive: true,
      });
    };
  }
</script>
"""


def page(body, head=""):
    """A test page: the report helper, then the test's own markup and scripts."""
    return (f"<!DOCTYPE html><html><head><meta charset='utf-8'>{REPORT_SCRIPT}{head}</head>"
            f"<body>{body}</body></html>")


# A report still missing this long after a later one of its page arrived is taken as
# lost (its request failed, say with the network process killed), and the order goes
# on past it.
LOST_AFTER = 5.0


def in_send_order(results, now=None):
    """Results of one name in the order their pages sent them: documents by the time
    they started, each document's reports by number, up to the first that has not
    arrived yet and is not taken as lost."""
    now = time.monotonic() if now is None else now
    pages = {}
    for r in results:
        pages.setdefault(r["page"], []).append(r)
    ordered = []
    for page_origin in sorted(pages):
        group = sorted(pages[page_origin], key=lambda r: r["seq"])
        expected = 1
        for i, r in enumerate(group):
            if r["seq"] != expected and now - min(later["received"] for later in group[i:]) < LOST_AFTER:
                break
            ordered.append(r)
            expected = r["seq"] + 1
    return ordered


class Redirect:
    """A page entry that answers 302 with its address as the Location."""

    def __init__(self, location):
        self.location = location


class PageServer:
    """The development address, localhost:9003 on 127.0.0.1 and ::1. Tests choose the
    page served at each path; pages post results to /result. A form posted to a
    served path gets that path's page."""

    def __init__(self, port=PORT):
        self.port = port
        self.pages = {}
        self.results = []
        self.requests = []
        self.cond = threading.Condition()
        self.servers = []
        # While offline the server keeps the port, so that no other run's page
        # server on a shared machine answers in its place, but drops every request.
        self.offline = False

    def _handler(self):
        server = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _send(self, status, body, content_type="text/html; charset=utf-8"):
                data = body.encode() if isinstance(body, str) else body
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                path = self.path.split("?", 1)[0]
                with server.cond:
                    server.requests.append(self.path)
                    server.cond.notify_all()
                    entry = server.pages.get(path)
                    offline = server.offline
                if offline:
                    # Reset the connection without an answer: to the browser, the
                    # network is gone.
                    self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                               struct.pack("ii", 1, 0))
                    self.close_connection = True
                else:
                    self._answer(entry)

            def _answer(self, entry):
                if entry is None:
                    self._send(404, "not found", "text/plain")
                elif isinstance(entry, Redirect):
                    self.send_response(302)
                    self.send_header("Location", entry.location)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                elif isinstance(entry, tuple):
                    self._send(200, entry[1], entry[0])
                else:
                    self._send(200, entry)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length)
                if self.path == "/result":
                    result = json.loads(body)
                    result["received"] = time.monotonic()
                    with server.cond:
                        server.results.append(result)
                        server.cond.notify_all()
                with server.cond:
                    entry = server.pages.get(self.path.split("?", 1)[0])
                if entry is not None:
                    self._answer(entry)
                    return
                self._send(204, b"", "text/plain")

        return Handler

    def start(self):
        class V4(ThreadingHTTPServer):
            allow_reuse_address = True
            daemon_threads = True

        class V6(V4):
            address_family = socket.AF_INET6

        # Engineers sharing a machine may run the tests at the same time: wait for
        # the port rather than fail at once.
        deadline = time.monotonic() + 180
        while True:
            try:
                self.servers = [V4(("127.0.0.1", self.port), self._handler())]
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.5)
        try:
            self.servers.append(V6(("::1", self.port), self._handler()))
        except OSError:
            pass  # a machine without IPv6 loopback still has 127.0.0.1
        for s in self.servers:
            threading.Thread(target=s.serve_forever, daemon=True).start()

    def stop(self):
        for s in self.servers:
            s.shutdown()
            s.server_close()
        self.servers = []

    def set_offline(self, offline):
        with self.cond:
            self.offline = offline

    def serve(self, path, html):
        with self.cond:
            self.pages[path] = html

    def wait_for(self, name, count=1, timeout=30):
        """The value of the `count`-th result posted under `name`."""
        return self.wait_for_result(name, count, timeout)["value"]

    def wait_for_result(self, name, count=1, timeout=30):
        """The `count`-th result posted under `name`, with its arrival time
        (`received`, time.monotonic())."""
        def found():
            matches = in_send_order([r for r in self.results if r["name"] == name])
            return (matches[count - 1],) if len(matches) >= count else None

        # Checked again every half second too: a report taken as lost lets the order
        # go on without any new arrival.
        deadline = time.monotonic() + timeout
        with self.cond:
            while (hit := found()) is None:
                left = deadline - time.monotonic()
                if left <= 0:
                    got = [(r["name"], r["seq"]) for r in self.results]
                    raise TimeoutError(f"no result {name!r} (#{count}) within {timeout}s; "
                                       f"got (name, number) {got}")
                self.cond.wait(min(left, 0.5))
            return hit[0]

    def count(self, name):
        with self.cond:
            return sum(1 for r in self.results if r["name"] == name)


class App:
    """One run of the Kelvora binary with the test's HOME and XDG folders."""

    def __init__(self, binary, env, log_path, args=()):
        self.log_path = log_path
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen([str(binary), *args], env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.pid = self.proc.pid

    def wait_exit(self, timeout=20):
        return self.proc.wait(timeout)

    def running(self):
        return self.proc.poll() is None

    def output(self):
        """What the program wrote to standard output and error so far."""
        self.log.flush()
        return self.log_path.read_text(errors="replace")

    def stop(self):
        end_process(self.proc)
        self.log.close()


# A session bus of the tests' own. With no <servicedir> it starts no service on
# demand: a name is there only while a test's own program owns it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={folder}</listen>
  <auth>EXTERNAL</auth>
{servicedirs}
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

SYSTEM_SERVICE_DIRS = ("/usr/local/share/dbus-1/services", "/usr/share/dbus-1/services")


def system_service(name):
    """The machine's .service file `name` (say "org.knopwob.dunst.service")."""
    for folder in SYSTEM_SERVICE_DIRS:
        path = Path(folder) / name
        if path.is_file():
            return path
    raise FileNotFoundError(f"no D-Bus service {name} in {', '.join(SYSTEM_SERVICE_DIRS)}")


class PrivateBus:
    """A session bus daemon for one test. It activates only the `services` named
    (.service file names of the machine's, or paths of the test's own), and those in
    the environment `env` adds to the tests' own (activated services inherit the
    daemon's environment)."""

    def __init__(self, folder, services=(), env=None):
        folder.mkdir(parents=True, exist_ok=True)
        servicedirs = ""
        if services:
            service_dir = folder / "services"
            service_dir.mkdir(exist_ok=True)
            for service in services:
                source = Path(service) if "/" in str(service) else system_service(service)
                shutil.copyfile(source, service_dir / source.name)
            servicedirs = f"  <servicedir>{service_dir}</servicedir>"
        config = folder / "bus.conf"
        config.write_text(BUS_CONFIG.format(folder=folder, servicedirs=servicedirs))
        self.daemon = subprocess.Popen(
            ["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
            env=desktop_env(env), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            end_process(self.daemon)
            raise RuntimeError("dbus-daemon did not start")

    def env(self, extra=None):
        return desktop_env({"DBUS_SESSION_BUS_ADDRESS": self.address, **(extra or {})})

    def close(self):
        end_process(self.daemon)
