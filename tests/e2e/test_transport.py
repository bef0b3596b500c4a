"""Both ends of a command, through the probe program (the shell with a `probe`
service and a known invoke key): what the page's payload becomes in the shell, what
each kind of answer becomes in the page, on the ipc scheme and on the message post,
and the scheme's answers to requests a page crafts itself."""

import pytest

from harness import PORT, page

KEY = "probe-key-0123456789"
LABEL = 'a"b\\c'

# The shell's `big` answer, built the same way here.
BIG_TEXT = "it's a \"quoted\" C:\\path\\ and Tiếng Đức: "
while len(BIG_TEXT.encode()) < 12000:
    BIG_TEXT += "Guten Tag, wie geht's? "
BIG = {"text": BIG_TEXT, "list": ["'", "\\'"]}

BLOCK_IPC = ("<meta http-equiv='Content-Security-Policy' "
             "content=\"default-src 'self' 'unsafe-inline'; connect-src 'self'\">")

ROUND_TRIPS = """
<script>
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => { warnings.push(String(args[0])); warn.apply(console, args); };
  addEventListener("DOMContentLoaded", async () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const seen = (value) => value instanceof ArrayBuffer
      ? { arrayBuffer: Array.from(new Uint8Array(value)) }
      : value;
    const out = {
      window: internals.metadata.currentWindow.label,
      webview: internals.metadata.currentWebview.label,
    };
    out.noArgs = await internals.invoke("plugin:probe|echo");
    out.nullArgs = await internals.invoke("plugin:probe|echo", null);
    out.bytes = await internals.invoke("plugin:probe|echo", new Uint8Array([1, 2, 3]));
    out.raw = seen(await internals.invoke("plugin:probe|raw"));
    out.big = await internals.invoke("plugin:probe|big");
    out.app = await internals.invoke("plugin:app|name");
    // A command on the task pool answers later, from its worker; a quick command
    // sent after it answers first.
    const order = [];
    const slow = internals.invoke("plugin:probe|later", { ms: 300 })
      .then((value) => { order.push("later"); return value; });
    await internals.invoke("plugin:app|name").then(() => order.push("name"));
    out.later = await slow;
    out.order = order;
    // Many commands at once, pooled ones finishing out of order: each answer
    // reaches the caller that sent it.
    const many = await Promise.all(Array.from({ length: 200 }, (_, i) => i % 10 === 0
      ? internals.invoke("plugin:probe|later", { ms: 50 - i / 5 }).then(() => i)
      : internals.invoke("plugin:probe|echo", { i }).then((answer) => answer.value.i)));
    out.mismatched = many.filter((value, i) => value !== i).length;
    out.leftoverAfterMany = internals.callbacks.size;
    out.leftover = internals.callbacks.size;
    out.warnings = warnings.length;
    report("round trips", out);
  });
</script>
"""


@pytest.mark.parametrize("path", ["scheme", "message post"])
def test_payloads_and_answers_both_ways(launch_probe, server, path):
    server.serve("/chat", page("", (BLOCK_IPC if path == "message post" else "") + ROUND_TRIPS))
    launch_probe(label=LABEL)
    seen = server.wait_for("round trips")

    # Labels are written into the page as JSON literals and read back exactly.
    assert seen["window"] == LABEL and seen["webview"] == LABEL
    assert seen["noArgs"] == {"kind": "json", "value": {}}
    assert seen["nullArgs"] == {"kind": "json", "value": None}
    assert seen["big"] == BIG
    assert seen["app"] == "Kelvora"
    assert seen["later"] == {"mainThread": False}
    assert seen["order"] == ["name", "later"]
    assert seen["mismatched"] == 0 and seen["leftoverAfterMany"] == 0
    assert seen["leftover"] == 0
    if path == "scheme":
        assert seen["bytes"] == {"kind": "bytes", "bytes": [1, 2, 3]}
        assert seen["raw"] == {"arrayBuffer": [1, 2, 3]}
        assert seen["warnings"] == 0
    else:
        # Inside the posted JSON message bytes can only be a list of numbers, and a
        # raw answer comes back as a plain array.
        assert seen["bytes"] == {"kind": "json", "value": [1, 2, 3]}
        assert seen["raw"] == [1, 2, 3]
        assert seen["warnings"] == 1


CRAFTED = """
<script>
  const KEY = "%KEY%";
  async function post(headers, body, cmd = "plugin%3Aprobe%7Cecho") {
    const r = await fetch(`ipc://localhost/${cmd}`, { method: "POST", headers, body });
    const type = r.headers.get("Content-Type");
    const answer = type === "application/json" ? await r.json() : await r.text();
    return [r.status, r.headers.get("Bridge-Response"), answer];
  }
  const full = (extra = {}) => Object.assign(
    { "Content-Type": "application/json", "Bridge-Invoke-Key": KEY,
      "Bridge-Callback": "1", "Bridge-Error": "2" }, extra);
  const without = (name) => { const h = full(); delete h[name]; return h; };

  addEventListener("DOMContentLoaded", async () => {
    const out = {};
    out.noCallback = await post(without("Bridge-Callback"), "{}");
    out.noError = await post(without("Bridge-Error"), "{}");
    for (const value of ["+7", "4294967295", "4294967296", "-1", "", "1e3"]) {
      out[`callback ${value}`] = await post(full({ "Bridge-Callback": value }), "{}");
    }
    out.errorId = await post(full({ "Bridge-Error": "x" }), "{}");
    out.badJson = await post(full(), '{"a": tru}');
    out.emptyJson = await post(full(), "");
    out.textPlain = await post(full({ "Content-Type": "text/plain" }), "{}");
    out.unparsable = await post(full({ "Content-Type": "no type" }), "{}");
    out.noBody = await post(without("Content-Type"));
    out.octets = await post(full({ "Content-Type": "application/octet-stream" }),
                            new Uint8Array([0, 255, 7]));
    out.refused = await post(full(), "{}", "plugin%3Aprobe%7Cnothing");
    const asset = async (url) => { const r = await fetch(url); return [r.status, await r.text()]; };
    out.assetRoot = await asset("bridge://localhost/");
    out.assetFile = await asset("bridge://localhost/app/main.js?x=1");
    report("crafted", out);
  });
</script>
""".replace("%KEY%", KEY)


def test_crafted_scheme_requests(launch_probe, server):
    server.serve("/chat", page("", CRAFTED))
    app = launch_probe(key=KEY)
    seen = server.wait_for("crafted")

    def error(text):
        return [500, None, text]

    echo_ok = [200, "ok", {"kind": "json", "value": {}}]
    assert seen["noCallback"] == error("missing Bridge-Callback header")
    assert seen["noError"] == error("missing Bridge-Error header")
    numeric = error("Bridge-Callback header value must be a numeric string")
    assert seen["callback +7"] == echo_ok
    assert seen["callback 4294967295"] == echo_ok
    for value in ("4294967296", "-1", "", "1e3"):
        assert seen[f"callback {value}"] == numeric, value
    assert seen["errorId"] == error("Bridge-Error header value must be a numeric string")
    assert seen["badJson"][:2] == [500, None]
    assert seen["badJson"][2].endswith(" at line 1 column 10"), seen["badJson"]
    assert seen["emptyJson"] == echo_ok
    assert seen["textPlain"] == error("content type text/plain is not implemented")
    assert seen["unparsable"] == error("unknown content type")
    assert seen["noBody"] == [200, "ok", {"kind": "bytes", "bytes": []}]
    assert seen["octets"] == [200, "ok", {"kind": "bytes", "bytes": [0, 255, 7]}]
    assert seen["refused"] == [200, "error", "Command plugin:probe|nothing not allowed by ACL"]
    # The asset scheme allows the chat page's origin, so these reads pass CORS.
    assert seen["assetRoot"] == [500, "asset not found: index.html"]
    assert seen["assetFile"] == [500, "asset not found: app/main.js"]
    assert app.running()


PENDING_AT_CLOSE = """
<script>
  addEventListener("DOMContentLoaded", () => {
    window.__BRIDGE_INTERNALS__.invoke("plugin:probe|later", { ms: 1500 });
    report("started", true);
  });
</script>
"""


def test_closing_with_a_command_still_running(launch, launch_probe, server, display):
    server.serve("/chat", page("", PENDING_AT_CLOSE))
    app = launch_probe()
    window = launch.main_window(app)
    server.wait_for("started")
    display.close_window(window)
    # The running command finishes on its worker, then the shell ends cleanly.
    assert app.wait_exit(20) == 0


# A foreign page shown in the main view gets the page scripts, and with them the
# invoke key; here it knows the key outright. Blob and File bodies, which WebKit
# cannot hand to the shell, must not take the shell down.
FOREIGN_BODIES = """
<script>
  addEventListener("DOMContentLoaded", async () => {
    if (location.hostname === "localhost") {
      location.href = "http://127.0.0.1:%PORT%/chat";
      return;
    }
    const headers = { "Content-Type": "application/octet-stream", "Bridge-Invoke-Key": "%KEY%",
                      "Bridge-Callback": "1", "Bridge-Error": "2" };
    const out = {};
    for (const cmd of ["plugin%3Aapp%7Cversion", "plugin%3Aprobe%7Cecho", "greet",
                       "plugin%3A__BRIDGE_CHANNEL__%7Cfetch"]) {
      for (const [kind, body] of [["blob", new Blob([new Uint8Array([1, 2, 3])])],
                                  ["file", new File(["abc"], "a.bin")]]) {
        const r = await fetch(`ipc://localhost/${cmd}`, { method: "POST", headers, body });
        out[`${decodeURIComponent(cmd)} ${kind}`] = [r.status, await r.json()];
      }
    }
    report("foreign", out);
  });
</script>
""".replace("%KEY%", KEY).replace("%PORT%", str(PORT))


def test_foreign_page_with_the_key_cannot_send_blobs(launch_probe, server):
    server.serve("/chat", page("", FOREIGN_BODIES))
    app = launch_probe(key=KEY)
    seen = server.wait_for("foreign")
    for kind in ("blob", "file"):
        assert seen[f"plugin:app|version {kind}"] == [
            200, "Command plugin:app|version not allowed by ACL"]
        assert seen[f"plugin:probe|echo {kind}"] == [
            200, "Command plugin:probe|echo not allowed by ACL"]
        assert seen[f"greet {kind}"] == [200, "Command greet not found"]
        # A page that may call no command has no channel to fetch for.
        assert seen[f"plugin:__BRIDGE_CHANNEL__|fetch {kind}"] == [
            200, "Command plugin:__BRIDGE_CHANNEL__|fetch not allowed by ACL"]
    assert app.running()


# Page code that lies in wait for the key: getters on Object.prototype, replaced
# globals and prototypes. None of it may see the key, and commands still work.
KEY_TRAPS = """
<script>
  const caught = [];
  const check = (trap, value) => {
    if (typeof value === "string" && value.includes("%KEY%")) caught.push(trap);
  };
  const scan = (trap, object) => {
    try {
      for (const name of Reflect.ownKeys(object)) check(trap, object[name]);
      if (object.headers) scan(trap, object.headers);
    } catch (e) {}
  };
  for (const name of ["signal", "toJSON", "credentials", "mode"]) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true, get() { scan(`Object.prototype.${name}`, this); return undefined; } });
  }
  const stringify = JSON.stringify;
  JSON.stringify = (...args) => { const text = stringify(...args); check("JSON.stringify", text); return text; };
  const create = Object.create;
  Object.create = (...args) => new Proxy(create(...args), {
    set(target, name, value) { check("Object.create", value); target[name] = value; return true; } });
  Object.defineProperty(Map, Symbol.hasInstance, {
    configurable: true, value: (value) => { check("instanceof Map", value); return false; } });
  const handler = window.webkit.messageHandlers.ipc;
  const post = Object.getPrototypeOf(handler).postMessage;
  Object.getPrototypeOf(handler).postMessage = function (text) {
    check("handler prototype", text);
    return post.call(this, text);
  };
  try {
    window.webkit = { messageHandlers: { ipc: { postMessage: (text) => check("window.webkit", text) } } };
  } catch (e) {}

  addEventListener("DOMContentLoaded", async () => {
    const answer = await window.__BRIDGE_INTERNALS__.invoke("plugin:app|version");
    report("traps", { caught, answer });
  });
</script>
""".replace("%KEY%", KEY)


@pytest.mark.parametrize("path", ["scheme", "message post"])
def test_page_code_never_sees_the_key(launch_probe, server, path):
    server.serve("/chat", page("", (BLOCK_IPC if path == "message post" else "") + KEY_TRAPS))
    launch_probe(key=KEY)
    assert server.wait_for("traps") == {"caught": [], "answer": "0.2.0"}


# What a payload becomes on each path: an array travels as bytes only when none of
# its values would change, and a payload the serialiser throws on rejects its own
# invoke without moving the document to the message post.
PAYLOAD_KINDS = """
<script>
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => { warnings.push(String(args[0])); warn.apply(console, args); };
  const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error }));
  addEventListener("DOMContentLoaded", async () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const echo = (payload) => settle(internals.invoke("plugin:probe|echo", payload));
    // On the message post path this first command meets the blocked scheme.
    const out = { first: await settle(internals.invoke("plugin:app|version")) };
    out.mixed = await echo([1, 256, -1, "a", 3.7]);
    out.holes = await echo([1, , 3]);
    out.bytes = await echo([0, 255, 7]);
    const cyclic = {};
    cyclic.self = cyclic;
    for (const [name, payload] of [["bigint", { n: 1n }], ["cyclic", [cyclic]]]) {
      let expected = null;
      try { JSON.stringify(payload); } catch (e) { expected = e.message; }
      out[name] = { ...(await echo(payload)), expected };
    }
    out.after = await echo({ a: 1 });
    out.leftover = internals.callbacks.size;
    out.warnings = warnings.length;
    report("kinds", out);
  });
</script>
"""


@pytest.mark.parametrize("path", ["scheme", "message post"])
def test_payload_kinds_on_each_path(launch_probe, server, path):
    server.serve("/chat", page("", (BLOCK_IPC if path == "message post" else "") + PAYLOAD_KINDS))
    app = launch_probe()
    seen = server.wait_for("kinds")
    assert seen["first"] == {"value": "0.2.0"}
    assert seen["mixed"] == {"value": {"kind": "json", "value": [1, 256, -1, "a", 3.7]}}
    assert seen["holes"] == {"value": {"kind": "json", "value": [1, None, 3]}}
    if path == "scheme":
        assert seen["bytes"] == {"value": {"kind": "bytes", "bytes": [0, 255, 7]}}
    else:
        assert seen["bytes"] == {"value": {"kind": "json", "value": [0, 255, 7]}}
    for name in ("bigint", "cyclic"):
        assert seen[name]["expected"], name
        assert seen[name] == {"error": seen[name]["expected"], "expected": seen[name]["expected"]}
    assert seen["after"] == {"value": {"kind": "json", "value": {"a": 1}}}
    assert seen["leftover"] == 0
    assert seen["warnings"] == (0 if path == "scheme" else 1)
    assert app.running()


# Page code that replaces every global and prototype member a client could consult
# to choose the request body, then sends what WebKit cannot hand to the shell (a Blob
# body read would take the shell down). Each payload must reach the command as JSON
# or as its real bytes, and each answer as the shell gave it.
PAYLOAD_TRAPS = """
<script>
  const saved = [];
  const trap = (owner, name, descriptor) => {
    saved.push([owner, name, Object.getOwnPropertyDescriptor(owner, name)]);
    Object.defineProperty(owner, name, { configurable: true, ...descriptor });
  };
  const replace = (owner, name, value) => trap(owner, name, { writable: true, value });
  const warnings = [];
  console.warn = (...args) => warnings.push(String(args[0]));
  const settle = (promise) => promise.then((value) => ({ value }), (error) => ({ error: String(error) }));

  addEventListener("DOMContentLoaded", async () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const out = { first: await settle(internals.invoke("plugin:app|version")) };
    const payloads = {
      blob: new Blob(["abc"]),
      file: new File(["abc"], "a.bin"),
      form: new FormData(),
      stream: new ReadableStream(),
      params: new URLSearchParams("a=1"),
      ownBlob: { __BRIDGE_TO_IPC_KEY__: () => new Blob(["abc"]) },
      bytes: new Uint8Array([1, 2, 3]),
      nested: { map: new Map([["k", 1]]), bytes: new Uint8Array([4]) },
    };
    const blob = () => new Blob(["x"]);
    const fetch = window.fetch;
    const then = Promise.prototype.then;
    replace(ArrayBuffer, "isView", () => true);
    replace(Array, "isArray", () => true);
    for (const type of [ArrayBuffer, Uint8Array]) replace(type, Symbol.hasInstance, () => true);
    replace(JSON, "stringify", blob);
    replace(window, "Uint8Array", function () { return blob(); });
    replace(Object, "fromEntries", blob);
    replace(Array, "from", blob);
    replace(window, "encodeURIComponent", () => "plugin%3Aprobe%7Craw");
    replace(window, "fetch", (url, init) => fetch(url, { ...init, body: blob() }));
    replace(Response.prototype, "json", async () => "forged");
    replace(Headers.prototype, "get", () => null);
    // A promise whose constructor is not the realm's own is awaited through `then`,
    // which here hands on an empty error response instead of the real one.
    trap(Promise.prototype, "constructor", { get: () => Object });
    replace(Promise.prototype, "then", function (resolved, rejected) {
      const swap = (value) => resolved(value instanceof Response ? Response.error() : value);
      return then.call(this, typeof resolved === "function" ? swap : resolved, rejected);
    });

    const options = { headers: { "X-Probe": "1" } };
    for (const name of Object.keys(payloads)) {
      out[name] = await settle(internals.invoke("plugin:probe|echo", payloads[name], options));
      out[`${name} version`] = await settle(internals.invoke("plugin:app|version", payloads[name], options));
    }

    for (const [owner, name, descriptor] of saved.reverse()) {
      if (descriptor) Object.defineProperty(owner, name, descriptor);
      else delete owner[name];
    }
    out.leftover = internals.callbacks.size;
    out.warnings = warnings.length;
    report("traps", out);
  });
</script>
"""


@pytest.mark.parametrize("path", ["scheme", "message post"])
def test_page_traps_cannot_put_a_raw_body_on_the_wire(launch_probe, server, path):
    server.serve("/chat", page("", (BLOCK_IPC if path == "message post" else "") + PAYLOAD_TRAPS))
    app = launch_probe()
    seen = server.wait_for("traps")
    empty = {"value": {"kind": "json", "value": {}}}
    for name in ("blob", "file", "form", "stream", "params", "ownBlob"):
        assert seen[name] == empty, name
    if path == "scheme":
        assert seen["bytes"] == {"value": {"kind": "bytes", "bytes": [1, 2, 3]}}
    else:
        assert seen["bytes"] == {"value": {"kind": "json", "value": [1, 2, 3]}}
    assert seen["nested"] == {"value": {"kind": "json", "value": {"map": {"k": 1}, "bytes": [4]}}}
    for name in ("first", "blob version", "file version", "bytes version", "nested version"):
        assert seen[name] == {"value": "0.2.0"}, name
    assert seen["leftover"] == 0
    assert seen["warnings"] == (0 if path == "scheme" else 1)
    assert app.running()
