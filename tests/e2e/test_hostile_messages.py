"""Pages that attack the shell through the message channel: a foreign document
posting huge texts, the message fallback carrying a large image, messages that
cannot be decoded, and answers with "__proto__" members. The shell's main thread
keeps answering the desktop (a panel reading its status icon over D-Bus), memory
stays bounded, and every message whose ids can be read is answered."""

import threading
import time
from pathlib import Path

import pytest

from harness import PORT, page
from test_hostile_pages import HELPERS as PAGE_HELPERS
from test_tray import shell_items, start_host

KEY = "probe-key-0123456789"
MIB = 1024 * 1024

# The hostile pages' helpers, and a post of a message text as it is.
HELPERS = PAGE_HELPERS + """
<script>
  // Posts a message text as it is, with callbacks of its own; settles as the shell
  // answers it.
  function postRaw(make) {
    return new Promise((resolve) => {
      const ok = internals.transformCallback((value) => resolve({ ok: true, value }), true);
      const error = internals.transformCallback((value) => resolve({ ok: false, error: value }),
                                                true);
      window.ipc.postMessage(make(ok, error));
    });
  }
</script>
"""

# A content security policy that blocks the ipc scheme: the client falls back to the
# message channel at the first command.
FALLBACK_CSP = """
<meta http-equiv="Content-Security-Policy"
      content="default-src 'self' 'unsafe-inline'; connect-src 'self'">
"""


def status(pid, field):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1])
    raise AssertionError(f"no {field}")


class MainThreadWatch:
    """Reads the shell's status icon over and over from a thread, as a panel does: each
    answer needs the shell's main thread, so the longest wait is its longest stall."""

    def __init__(self, host, item):
        self.host, self.item = host, item
        self.waits = []
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            started = time.monotonic()
            try:
                self.host.properties(self.item)
            except TimeoutError:
                pass  # counted below, as the wait it was
            self.waits.append(time.monotonic() - started)

    def stop(self):
        self._stop.set()
        self._thread.join(60)
        return self.waits


def watched_app(launch, server, private_bus, peers, binary=None, env=None):
    host = start_host(private_bus, peers)
    app = launch(binary, {"DBUS_SESSION_BUS_ADDRESS": private_bus.address, **(env or {})})
    declared, _ = shell_items(host, app)
    return app, host, declared


# A foreign document posts twenty texts of 20 MB with a key that is not the run's.
# Its last message has ids and no key: its answer says the shell has read them all.
FLOOD = HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    if (location.hostname === "localhost") {
      location.href = "http://127.0.0.1:%PORT%/chat";
      return;
    }
    // Ten million values: costly to decode, as any large valid text is.
    const pad = "[" + "1,".repeat(10 * 1000 * 1000 - 1) + "1]";
    const text = '{"cmd":"plugin:app|name","callback":1,"error":2,"options":{},' +
      `"payload":{"pad":${pad}},"__BRIDGE_INVOKE_KEY__":"not-the-key-of-the-run"}`;
    const errors = [];
    console.error = (message) => errors.push(String(message));
    report("ready", text.length);
    await goAhead("/go");
    for (let i = 0; i < 20; i++) {
      window.ipc.postMessage(text);
      await sleep(0);
    }
    const last = postRaw((ok, error) =>
      `{"cmd":"plugin:app|name","callback":${ok},"error":${error},"payload":{}}`);
    const errorSeen = (async () => {
      while (errors.length === 0) await sleep(50);
      return { ok: false, console: errors };
    })();
    report("flooded", await Promise.race([last, errorSeen]));
  });
</script>
""".replace("%PORT%", str(PORT))


def test_a_foreign_document_posting_huge_texts_does_not_stall_the_shell(launch, server,
                                                                         private_bus, peers):
    server.serve("/chat", page("", FLOOD))
    app, host, declared = watched_app(launch, server, private_bus, peers)
    assert server.wait_for("ready", timeout=60) > 20_000_000
    before = status(app.pid, "VmRSS")
    watch = MainThreadWatch(host, declared)
    server.serve("/go", "go")
    flooded = server.wait_for("flooded", timeout=180)
    waits = watch.stop()
    peak = status(app.pid, "VmHWM")

    print(f"longest D-Bus answer {max(waits):.3f}s of {len(waits)}, "
          f"{(peak - before) // 1024} MiB more at the peak")
    assert len(waits) >= 3, waits
    assert max(waits) < 1.0, f"the longest D-Bus answer took {max(waits):.2f}s"
    assert flooded == {"ok": False, "error": "missing field `__BRIDGE_INVOKE_KEY__`"}
    # A refused text is never copied whole: what stays is the engine's own copy of
    # each message while it is handed over.
    assert (peak - before) * 1024 < 600 * MIB, f"{(peak - before) // 1024} MiB more"
    assert "wrong invoke key" in app.output()
    assert app.running()


# The fallback carries a 16 MiB image within the documented bounds; the pixels come
# back as they went.
FALLBACK_IMAGE = HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const warnings = [];
    console.warn = (message) => warnings.push(String(message));
    const side = 2048;
    const rgba = new Uint8Array(side * side * 4);
    for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) & 255;
    report("ready", rgba.length);
    await goAhead("/go");
    const image = await call("plugin:image|new", { rgba, width: side, height: side });
    const size = await call("plugin:image|size", { rid: image.value });
    const small = await call("plugin:image|new", { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2,
                                                   height: 1 });
    const pixels = await call("plugin:image|rgba", { rid: small.value });
    report("image", { image: typeof image.value, size, pixels, switched: warnings.length });
  });
</script>
"""


def test_the_fallback_carries_a_large_image_off_the_main_thread(launch, server, private_bus,
                                                                 peers):
    server.serve("/chat", page("", FALLBACK_CSP + FALLBACK_IMAGE))
    app, host, declared = watched_app(launch, server, private_bus, peers)
    assert server.wait_for("ready", timeout=60) == 16 * MIB
    before = status(app.pid, "VmRSS")
    watch = MainThreadWatch(host, declared)
    server.serve("/go", "go")
    seen = server.wait_for("image", timeout=180)
    waits = watch.stop()
    peak = status(app.pid, "VmHWM")

    print(f"longest D-Bus answer {max(waits):.3f}s of {len(waits)}, "
          f"{(peak - before) // 1024} MiB more at the peak")
    assert seen["image"] == "number", seen
    assert seen["size"] == {"ok": True, "value": {"width": 2048, "height": 2048}}
    assert seen["pixels"]["ok"] is True
    assert list(seen["pixels"]["value"]) == [1, 2, 3, 4, 5, 6, 7, 8]
    assert seen["switched"] == 1  # the fallback did carry it
    assert len(waits) >= 3, waits
    assert max(waits) < 1.0, f"the longest D-Bus answer took {max(waits):.2f}s"
    # The text (about 60 MB), the bytes and the image; not a value per byte.
    assert (peak - before) * 1024 < 700 * MIB, f"{(peak - before) // 1024} MiB more"
    assert app.running()


# Messages with readable ids are answered, whatever is wrong with the rest; a header
# fetch refuses rejects its command and leaves the scheme in use.
UNDECODABLE = HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const warnings = [];
    console.warn = (message) => warnings.push(String(message));
    const key = '"__BRIDGE_INVOKE_KEY__":"%KEY%"}';
    const head = (ok, error) => `{"cmd":"plugin:app|name","callback":${ok},"error":${error},`;
    const out = {};
    out.broken = await bounded(postRaw((ok, error) => head(ok, error) + '"payload":{,' + key),
                               5000);
    out.badHeader = await bounded(postRaw((ok, error) => head(ok, error) +
      '"payload":{},"options":{"headers":{"Bad Name":"v"}},' + key), 5000);
    out.noKey = await bounded(postRaw((ok, error) => head(ok, error) + '"payload":{}}'), 5000);
    out.good = await bounded(postRaw((ok, error) => head(ok, error) + '"payload":{},' + key),
                             5000);
    out.header = await call("plugin:app|name", {}, { headers: { "bad name": "x" } });
    out.after = await call("plugin:app|name");
    out.switched = warnings.length;
    report("undecodable", out);
  });
</script>
""".replace("%KEY%", KEY)


def test_undecodable_messages_reject_their_invoke(launch_probe, server):
    server.serve("/chat", page("", UNDECODABLE))
    app = launch_probe(key=KEY)
    seen = server.wait_for("undecodable", timeout=60)
    # The ids are random, so the columns vary with their length.
    assert seen["broken"]["ok"] is False
    assert seen["broken"]["error"].startswith("key must be a string at line 1 column ")
    assert seen["badHeader"]["ok"] is False
    assert seen["badHeader"]["error"].startswith("invalid header `Bad Name` `v` at line 1 column ")
    assert seen["noKey"] == {"ok": False, "error": "missing field `__BRIDGE_INVOKE_KEY__`"}
    assert seen["good"] == {"ok": True, "value": "Kelvora"}
    assert seen["header"]["ok"] is False and "name" in seen["header"]["error"].lower()
    assert seen["after"] == {"ok": True, "value": "Kelvora"}
    assert seen["switched"] == 0  # the header was the caller's fault
    assert app.running()


# An answer with a "__proto__" member keeps it as a member on both paths: it neither
# sets the value's prototype nor reaches other objects.
PROTO = HELPERS + """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const warnings = [];
    console.warn = (message) => warnings.push(String(message));
    const payload = JSON.parse('{"__proto__":{"admin":true},"name":"a","list":[{"__proto__":1}]}');
    const answer = await call("plugin:probe|echo", payload);
    const value = answer.ok ? answer.value.value : {};
    report("proto", {
      ok: answer.ok,
      keys: Object.keys(value),
      own: Object.prototype.hasOwnProperty.call(value, "__proto__"),
      admin: value.admin === undefined ? null : value.admin,
      plainPrototype: Object.getPrototypeOf(value) === Object.prototype,
      inner: value.list ? Object.keys(value.list[0]) : null,
      polluted: ({}).admin === undefined ? null : true,
      switched: warnings.length,
    });
  });
</script>
"""


@pytest.mark.parametrize("head", ["", FALLBACK_CSP], ids=["scheme", "fallback"])
def test_proto_members_survive_on_both_paths(launch_probe, server, head):
    server.serve("/chat", page("", head + PROTO))
    launch_probe(key=KEY)
    seen = server.wait_for("proto", timeout=60)
    assert seen == {"ok": True, "keys": ["__proto__", "name", "list"], "own": True,
                    "admin": None, "plainPrototype": True, "inner": ["__proto__"],
                    "polluted": None, "switched": 1 if head else 0}
