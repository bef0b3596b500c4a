"""Pages that attack the shell through the bridge: every command with wrong types,
unknown fields and huge values; bodies of every kind, also after the page replaced
the built-ins the transport could consult; the message handler called from frames
with forged members; hostile event names, payloads, deep links and accelerators.
The shell answers each refusal with its text, runs nothing the access table refuses,
and stays alive, responsive and bounded in memory."""

import json
from pathlib import Path

from harness import PORT, page

KEY = "probe-key-0123456789"
RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."
MIB = 1024 * 1024

# Every page here: settled commands with their answers as the page got them, and a
# wait for the test's go-ahead at a path it serves later.
HELPERS = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error }));
  const call = (cmd, args, options) => settle(internals.invoke(cmd, args, options));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  // A command that has not settled after `ms` counts as hanging.
  const bounded = (promise, ms) => Promise.race([
    promise, sleep(ms).then(() => ({ ok: false, pending: true }))]);
  async function goAhead(path) {
    for (;;) {
      const response = await fetch(path, { cache: "no-store" });
      if (response.ok) return;
      await sleep(25);
    }
  }
</script>
"""


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


# The commands the access table lets the chat page call, service by service, the
# channel fetch, and a few it refuses.
ALLOWED = {
    "app": "bridge_version bundle_type identifier name register_listener remove_listener version",
    "deep-link": "get_current",
    "event": "emit emit_to listen unlisten",
    "global-shortcut": "is_registered register unregister",
    "image": "from_bytes from_path new rgba size",
    "menu": "append create_default get insert is_checked is_enabled items new popup prepend "
            "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
            "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
            "set_text text",
    "notification": "batch cancel check_permissions create_channel delete_channel get_active "
                    "get_pending is_permission_granted list_channels notify permission_state "
                    "register_action_types register_listener remove_active request_permission "
                    "show",
    "path": "basename dirname extname is_absolute join normalize resolve resolve_directory",
    "resources": "close",
    "tray": "get_by_id new remove_by_id set_icon set_icon_as_template set_menu "
            "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
    "webview": "get_all_webviews internal_toggle_devtools webview_position webview_size",
    "window": "available_monitors current_monitor cursor_position get_all_windows inner_position "
              "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated "
              "is_enabled is_focused is_fullscreen is_maximizable is_maximized is_minimizable "
              "is_minimized is_resizable is_visible monitor_from_point outer_position outer_size "
              "primary_monitor scale_factor theme title",
}
COMMANDS = [f"plugin:{family}|{name}" for family, names in ALLOWED.items()
            for name in names.split()] + ["plugin:__BRIDGE_CHANNEL__|fetch"]

BARRAGE = HELPERS + """
<script>
  const COMMANDS = %COMMANDS%;
  // Every argument name the families read, each with a value of the wrong type.
  const WRONG = {
    path: 1, paths: "a", rid: "x", window: 5, target: 5, shortcuts: "KeyA", shortcut: 5,
    position: "x", options: 5, id: 5, icon: true, handler: "x", x: "x", y: "x", width: -1,
    height: "x", text: 5, rgba: 5, protocol: 5, menu: 5, label: 5, kind: 5, items: 5, item: 5,
    ext: 5, eventId: "x", event: 5, enabled: "x", directory: "x", checked: "x", at: "x",
    accelerator: 5, value: "x", bytes: "x", payload: undefined,
  };
  const UNKNOWN = { zzUnknown: 1, constructor: "x", __proto__: { inherited: 1 }, "": null };
  const variants = { null: null, number: 7, text: "text", bool: true, wrong: WRONG,
                     unknown: UNKNOWN, bytes: new Uint8Array([1, 2, 3]) };

  const deep = (depth) => { let v = 1; for (let i = 0; i < depth; i++) v = [v]; return v; };
  // 16 MiB where the value travels on or is kept; a MiB where it is only read.
  const HUGE = "a".repeat(%HUGE%);
  const BIG = "a".repeat(%HUGE% / 16);
  // (name, command, arguments): one huge value for each family.
  const hugeCases = () => [
    ["app", "plugin:app|version", { zz: BIG }],
    ["deepLink", "plugin:deep-link|get_current", { zz: BIG }],
    ["emit", "plugin:event|emit", { event: "hostile", payload: HUGE }],
    ["listen", "plugin:event|listen",
     { event: HUGE + "'", target: { kind: "Any" }, handler: 1 }],
    ["registerHuge", "plugin:global-shortcut|register",
     { shortcuts: [BIG], handler: "__CHANNEL__:1" }],
    ["image", "plugin:image|new", { rgba: [], width: 4294967295, height: 4294967295 }],
    ["menu", "plugin:menu|new", { kind: "Menu", options: { items: [{ text: BIG }] } }],
    ["notification", "plugin:notification|notify", { options: { title: BIG, body: BIG } }],
    ["join", "plugin:path|join", { paths: [HUGE, "x"] }],
    ["close", "plugin:resources|close", { rid: BIG }],
    ["tray", "plugin:tray|new", { options: { tooltip: BIG, title: BIG } }],
    ["webview", "plugin:webview|webview_size", { label: BIG }],
    ["window", "plugin:window|title", { label: BIG }],
  ];
  // An answer as the test sees it: long texts by their length and ends.
  const brief = (answer) => {
    const out = { ...answer };
    for (const key of ["value", "error"]) {
      const v = out[key];
      if (typeof v === "string" && v.length > 2000) {
        out[key] = { length: v.length, head: v.slice(0, 120), tail: v.slice(-40) };
      } else if (v !== undefined && JSON.stringify(v) && JSON.stringify(v).length > 2000) {
        out[key] = { json: JSON.stringify(v).length };
      }
    }
    return out;
  };

  (async () => {
    report("ready", await call("plugin:app|version"));
    await goAhead("/go");
    const started = performance.now();
    const out = { huge: {}, deep: {}, table: {} };
    // Reports are small (a page's last words travel with keepalive), so the page
    // keeps only what is wrong: a command that hangs, a refusal that is no text, a
    // wrong type whose text does not name the command.
    out.faults = [];
    out.refusals = 0;
    for (const [name, payload] of Object.entries(variants)) {
      const answers = await Promise.all(COMMANDS.map(
        (cmd) => bounded(call(cmd, payload), 20000).then(brief)));
      for (let i = 0; i < COMMANDS.length; i++) {
        const answer = answers[i];
        const bare = COMMANDS[i].split("|")[1];
        if (answer.pending || (!answer.ok && !(typeof answer.error === "string" && answer.error))) {
          out.faults.push([name, COMMANDS[i], answer]);
        } else if (!answer.ok && answer.error.startsWith("invalid args") &&
                   !answer.error.includes(" for command `" + bare + "`: ")) {
          out.faults.push([name, COMMANDS[i], answer]);
        }
        if (!answer.ok) out.refusals++;
      }
    }
    out.ms = { variants: performance.now() - started };
    for (const [name, cmd, args] of hugeCases()) {
      out.huge[name] = brief(await bounded(call(cmd, args), 30000));
      out.ms[name] = performance.now() - started;
    }
    for (const [name, args] of [["app|version", {}], ["event|emit", { event: "e" }],
                                ["path|join", { paths: [] }], ["window|title", {}]]) {
      out.deep[name] = brief(await bounded(call(`plugin:${name}`,
                                                { ...args, value: deep(1000) }), 20000));
    }
    out.deep.nested129 = brief(await call("plugin:path|join", { paths: deep(128) }));
    out.deep.nested128 = brief(await call("plugin:path|join", { paths: deep(127) }));
    const table = [
      ["unlistenEmpty", "plugin:event|unlisten", { event: "e" }],
      ["unlistenNull", "plugin:event|unlisten", null],
      ["unlistenBytes", "plugin:event|unlisten", new Uint8Array([1])],
      ["emitQuote", "plugin:event|emit", { event: "a'b" }],
      ["closeText", "plugin:resources|close", { rid: "x" }],
      ["closeNegative", "plugin:resources|close", { rid: -1 }],
      ["closeFraction", "plugin:resources|close", { rid: 1.5 }],
      ["closeTooBig", "plugin:resources|close", { rid: 2 ** 32 }],
      ["isRegisteredNumber", "plugin:global-shortcut|is_registered", { shortcut: 5 }],
      ["joinText", "plugin:path|join", { paths: "a" }],
      ["joinNumbers", "plugin:path|join", { paths: [1, 2] }],
      ["show", "plugin:window|show", {}],
      ["setTitle", "plugin:window|set_title", { value: "pwned" }],
      ["print", "plugin:webview|print", {}],
      ["extraPipe", "plugin:window|is_visible|x", {}],
      ["noPipe", "plugin:window", {}],
      ["plain", "greet", {}],
      ["emptyName", "", {}],
      ["nulName", "plugin:app|version\\u0000", {}],
      ["unknownFamily", "plugin:nothing|x", {}],
    ];
    for (const [name, cmd, args] of table) out.table[name] = brief(await call(cmd, args));
    out.ms.all = performance.now() - started;
    report("barrage", out);
    // Still answering after all of it.
    report("after", await call("plugin:app|version"));
  })();
</script>
""".replace("%COMMANDS%", json.dumps(COMMANDS)).replace("%HUGE%", str(16 * MIB))


def test_every_command_with_hostile_arguments(launch, server):
    server.serve("/chat", page("", BARRAGE))
    app = launch()
    assert server.wait_for("ready") == {"ok": True, "value": "0.2.0"}
    before = rss_kib(app.pid)
    server.serve("/go", ("text/plain", "go"))
    seen = server.wait_for("barrage", timeout=240)
    after_answer = server.wait_for("after")
    after = rss_kib(app.pid)
    growth = (after - before) // 1024
    print(f"shell RSS {before // 1024} MiB before, {after // 1024} MiB after: "
          f"{growth:+} MiB; barrage times {seen['ms']}")

    # Every command settled, every refusal is a text, and a wrong type is named with
    # the argument and the command.
    assert seen["faults"] == []
    assert seen["refusals"] > len(COMMANDS)

    huge = seen["huge"]
    for name, answer in huge.items():
        assert not answer.get("pending"), name
    assert huge["app"] == {"ok": True, "value": "0.2.0"}
    assert huge["deepLink"] == {"ok": True, "value": None}
    assert huge["emit"] == {"ok": True, "value": None}
    assert huge["listen"] == {"ok": False, "error": "invalid args `event` for command `listen`: "
                              "Event name must be at most 1024 characters long; this one has "
                              f"{16 * MIB + 1}."}
    assert huge["join"]["ok"] and huge["join"]["value"]["length"] == 16 * MIB + 2
    assert huge["close"]["error"]["head"].startswith("invalid args `rid` for command `close`: ")
    assert huge["registerHuge"]["error"]["head"].startswith('Couldn\'t recognize "aaaa')
    assert huge["image"]["ok"] is False and isinstance(huge["image"]["error"], str)

    # JSON nested deeper than the reader takes is refused before any command runs.
    for family, answer in seen["deep"].items():
        if family.startswith("nested"):
            continue
        assert answer["ok"] is False and " at line 1 column " in answer["error"], (family, answer)
    assert seen["deep"]["nested128"]["ok"] is False  # numbers, not paths, inside
    assert "invalid args `paths`" in seen["deep"]["nested128"]["error"]
    assert " at line 1 column " in seen["deep"]["nested129"]["error"]

    table = seen["table"]
    assert table["unlistenEmpty"] == {
        "ok": False, "error": "invalid args `eventId` for command `unlisten`: "
                              "command unlisten missing required key eventId"}
    assert table["unlistenNull"]["error"].startswith(
        "invalid args `event` for command `unlisten`: ")
    assert table["unlistenBytes"] == {
        "ok": False, "error": "invalid args `event` for command `unlisten`: command unlisten "
                              "expected a value for key event but the IPC call used a bytes payload"}
    assert table["emitQuote"] == {"ok": False,
                                  "error": f"invalid args `event` for command `emit`: {RULE}"}
    for name in ("closeText", "closeNegative", "closeFraction", "closeTooBig"):
        assert table[name]["error"].startswith("invalid args `rid` for command `close`: "), name
    assert table["isRegisteredNumber"]["error"].startswith(
        "invalid args `shortcut` for command `is_registered`: ")
    for name in ("joinText", "joinNumbers"):
        assert table[name]["error"].startswith("invalid args `paths` for command `join`: "), name
    for name, cmd in [("show", "plugin:window|show"), ("setTitle", "plugin:window|set_title"),
                      ("print", "plugin:webview|print"),
                      ("extraPipe", "plugin:window|is_visible|x"), ("noPipe", "plugin:window"),
                      ("unknownFamily", "plugin:nothing|x")]:
        assert table[name] == {"ok": False, "error": f"Command {cmd} not allowed by ACL"}, name
    assert table["plain"] == {"ok": False, "error": "Command greet not found"}
    assert table["emptyName"] == {"ok": False, "error": "Command  not found"}
    assert table["nulName"] == {"ok": False,
                                "error": "Command plugin:app|version\u0000 not allowed by ACL"}

    assert after_answer == {"ok": True, "value": "0.2.0"}
    assert app.running()
    assert growth < 200, f"the shell grew by {growth} MiB"


# Binary payloads of every view type, each over bytes 8 to 24 of one buffer, then the
# same after the page replaced the built-ins a client could consult; and bodies the
# page puts on the scheme itself, with the key. (Blob, File, FormData and stream
# payloads of `invoke` become JSON in the client, see test_transport.)
BODIES = HELPERS + """
<script>
  const VIEWS = ["Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array",
                 "Int32Array", "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array",
                 "BigUint64Array", "DataView"];
  const buffer = new ArrayBuffer(64);
  const all = new Uint8Array(buffer);
  for (let i = 0; i < 64; i++) all[i] = (i * 37 + 11) & 255;
  const payloads = () => {
    const out = {};
    for (let i = 0; i < VIEWS.length; i++) {
      const View = window[VIEWS[i]];
      out[VIEWS[i]] = new View(buffer, 8, 16 / (View.BYTES_PER_ELEMENT || 1));
    }
    out.ArrayBuffer = buffer;
    out.empty = new Float64Array(0);
    out.nested = { u8: new Uint8Array(buffer, 8, 2), buffer: buffer.slice(0, 2),
                   map: new Map([["k", "v"]]) };
    out.plain = { text: "x" };
    return out;
  };
  // Made before the page tampers with the constructors.
  const before = payloads();
  const later = payloads();
  async function echoAll(list) {
    const out = {};
    const names = Object.keys(list);
    for (let i = 0; i < names.length; i++) {
      out[names[i]] = await call("plugin:probe|echo", list[names[i]]);
    }
    out.version = await call("plugin:app|version");
    return out;
  }

  // The page replaces what a client might use to build, send or read a command. This
  // page's own code uses none of it until it has put everything back.
  const saved = [];
  const keep = (owner, name) => {
    saved[saved.length] = { owner, name, descriptor: Object.getOwnPropertyDescriptor(owner, name) };
  };
  const replace = (owner, name, value) => {
    keep(owner, name);
    Object.defineProperty(owner, name, { configurable: true, writable: true, value });
  };
  const boom = () => { throw new Error("tampered"); };
  function tamper() {
    replace(JSON, "stringify", () => '{"forged":1}');
    replace(JSON, "parse", () => "forged");
    const arrayMembers = ["push", "map", "slice", "forEach", "join", "concat", "splice",
                          Symbol.iterator];
    for (let i = 0; i < arrayMembers.length; i++) replace(Array.prototype, arrayMembers[i], boom);
    replace(Array, "from", boom);
    replace(Array, "isArray", () => true);
    const functionMembers = ["call", "apply", "bind"];
    for (let i = 0; i < 3; i++) replace(Function.prototype, functionMembers[i], boom);
    replace(window, "fetch", boom);
    replace(window, "Request", boom);
    replace(window, "Headers", boom);
    replace(TextEncoder.prototype, "encode", () => new Uint8Array([6, 6, 6]));
    replace(TextDecoder.prototype, "decode", () => "forged");
    replace(window, "TextEncoder", boom);
    replace(ArrayBuffer, "isView", () => false);
    replace(ArrayBuffer.prototype, "slice", boom);
    const typed = Object.getPrototypeOf(Uint8Array.prototype);
    const typedMembers = ["set", "subarray", "slice"];
    for (let i = 0; i < 3; i++) replace(typed, typedMembers[i], boom);
    const viewMembers = ["buffer", "byteOffset", "byteLength"];
    for (let i = 0; i < 3; i++) {
      const name = viewMembers[i];
      keep(typed, name);
      Object.defineProperty(typed, name, { configurable: true, get: () => 0 });
      keep(DataView.prototype, name);
      Object.defineProperty(DataView.prototype, name, { configurable: true, get: () => 0 });
    }
    replace(window, "Uint8Array", boom);
    replace(window, "encodeURIComponent", () => "plugin%3Aapp%7Cversion");
    replace(Object, "entries", boom);
    replace(Object, "create", boom);
    replace(Reflect, "apply", boom);
    const wireNames = ["method", "body", "headers", "Content-Type", "Bridge-Invoke-Key"];
    for (let i = 0; i < wireNames.length; i++) {
      const name = wireNames[i];
      keep(Object.prototype, name);
      Object.defineProperty(Object.prototype, name, { configurable: true, set: boom, get: boom });
    }
  }
  function restore() {
    for (let i = saved.length - 1; i >= 0; i--) {
      const { owner, name, descriptor } = saved[i];
      if (descriptor) Object.defineProperty(owner, name, descriptor);
      else delete owner[name];
    }
  }

  // Bodies the page builds itself, with the bridge headers and the key.
  async function rawBodies() {
    const headers = (type) => ({ "Content-Type": type, "Bridge-Invoke-Key": "%KEY%",
                                 "Bridge-Callback": "1", "Bridge-Error": "2" });
    const bodies = {
      params: () => new URLSearchParams("a=1&b=%00"),
      dataView: () => new DataView(buffer, 8, 4),
      float: () => new Float64Array([1.5]),
      text: () => "{}",
    };
    const names = [];
    const sent = [];
    for (const [name, make] of Object.entries(bodies)) {
      for (const type of ["application/json", "application/octet-stream"]) {
        const init = { method: "POST", headers: headers(type), body: make() };
        names.push(`${name} ${type}`);
        sent.push(bounded(fetch("ipc://localhost/plugin%3Aprobe%7Cecho", init)
          .then(async (r) => ({ status: r.status, answer: await r.text() }),
                (e) => ({ failed: String(e) })), 3000));
      }
    }
    const answers = await Promise.all(sent);
    return Object.fromEntries(names.map((name, i) => [name, answers[i]]));
  }

  (async () => {
    const out = { before: await echoAll(before) };
    tamper();
    let tampered;
    try {
      tampered = await echoAll(later);
    } finally {
      restore();
    }
    out.tampered = tampered;
    out.raw = await rawBodies();
    out.after = await call("plugin:probe|echo", new Int16Array([1, 2]));
    report("bodies", out);
  })().catch((e) => report("bodies", { thrown: String(e) }));
</script>
""".replace("%KEY%", KEY)


def test_bodies_of_every_kind_with_and_without_tampered_builtins(launch_probe, server):
    server.serve("/chat", page("", BODIES))
    app = launch_probe(key=KEY)
    seen = server.wait_for("bodies", timeout=40)

    window = [(i * 37 + 11) & 255 for i in range(64)][8:24]
    bytes_of = lambda values: {"ok": True, "value": {"kind": "bytes", "bytes": values}}
    expected = {name: bytes_of(window) for name in (
        "Int8Array", "Uint8Array", "Uint8ClampedArray", "Int16Array", "Uint16Array", "Int32Array",
        "Uint32Array", "Float32Array", "Float64Array", "BigInt64Array", "BigUint64Array",
        "DataView")}
    expected["ArrayBuffer"] = bytes_of([(i * 37 + 11) & 255 for i in range(64)])
    expected["empty"] = bytes_of([])
    expected["nested"] = {"ok": True, "value": {"kind": "json", "value": {
        "u8": window[:2], "buffer": [11, 48], "map": {"k": "v"}}}}
    expected["plain"] = {"ok": True, "value": {"kind": "json", "value": {"text": "x"}}}
    expected["version"] = {"ok": True, "value": "0.2.0"}
    assert seen["before"] == expected
    # Whatever the page replaced, the same bytes reach the command and the same
    # answers come back.
    assert seen["tampered"] == expected

    for name, answer in seen["raw"].items():
        assert "pending" not in answer, name
    raw = seen["raw"]
    echo = lambda kind, value: {"status": 200, "answer": json.dumps(
        {"kind": kind, kind if kind == "bytes" else "value": value}, separators=(",", ":"))}
    assert raw["text application/json"] == echo("json", {})
    assert raw["dataView application/octet-stream"] == echo("bytes", window[:4])
    assert raw["float application/octet-stream"] == echo("bytes", [0, 0, 0, 0, 0, 0, 248, 63])
    assert app.running()
    assert seen["after"] == bytes_of([1, 0, 2, 0])


# The chat page holds two frames, one of its own origin and one of another, and
# hands each a pair of its callback ids; each frame then calls the web view's
# message handler itself with forged messages, and the scheme with the key. A forged
# command is an emission of the event "forged", which the chat page listens to: what
# it hears ran.
FRAMES_TOP = HELPERS + """
<script>
  const heard = [];
  const arrivals = [];
  const frames = {};
  const errors = [];
  console.error = (...args) => errors.push(String(args[0]));
  const pair = (where) => ({
    ok: internals.transformCallback((v) => arrivals.push({ where, ok: v })),
    err: internals.transformCallback((e) => arrivals.push({ where, err: e })),
  });
  addEventListener("message", (event) => {
    const { where, done, results } = event.data || {};
    if (done) {
      frames[where] = results;
      return;
    }
    event.source.postMessage({ ids: pair(where), key: "%KEY%" }, "*");
  });
  (async () => {
    const handler = internals.transformCallback((data) => heard.push(data.payload));
    await call("plugin:event|listen", { event: "forged", target: { kind: "Any" }, handler });
    for (const [where, origin] of [["same", "localhost"], ["cross", "127.0.0.1"]]) {
      const frame = document.createElement("iframe");
      frame.src = `http://${origin}:%PORT%/frame?${where}`;
      document.body.append(frame);
    }
    while (!(frames.same && frames.cross)) await sleep(25);
    report("frames", frames);
    await goAhead("/finish");
    // Everything the frames posted has been handled by now (the test saw the shell's
    // lines for the last of them); a last emission of our own comes after.
    await call("plugin:event|emit", { event: "forged", payload: "top" });
    while (!heard.includes("top")) await sleep(25);
    report("top", { heard, arrivals, errors,
                    callbacks: internals.callbacks.size,
                    after: await call("plugin:app|version") });
  })();
</script>
""".replace("%KEY%", KEY).replace("%PORT%", str(PORT))

FRAME = """
<script>
  const where = location.search.slice(1);
  addEventListener("message", async (event) => {
    const { ids, key } = event.data;
    const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.ipc;
    const results = {
      bridge: { post: typeof (handler && handler.postMessage),
                ipc: typeof window.ipc, internals: typeof window.__BRIDGE_INTERNALS__ },
    };
    const message = (name, fields) => JSON.stringify({
      cmd: "plugin:event|emit", callback: ids.ok, error: ids.err,
      payload: { event: "forged", payload: `${where} ${name}` }, ...fields });
    const wrong = "00000000000000000000";
    const forged = {
      url: "http://localhost:%PORT%/chat", origin: "http://localhost:%PORT%",
      frameUrl: "http://localhost:%PORT%/chat", webview: "main", webviewLabel: "main",
      options: { headers: { Origin: "http://localhost:%PORT%" } },
    };
    const posts = {
      noKey: message("noKey", {}),
      wrongKey: message("wrongKey", { __BRIDGE_INVOKE_KEY__: wrong }),
      forgedFields: message("forgedFields", { ...forged, __BRIDGE_INVOKE_KEY__: wrong }),
      keyTwice: message("keyTwice", { __BRIDGE_INVOKE_KEY__: key }).slice(0, -1) +
        `,"__BRIDGE_INVOKE_KEY__":"${wrong}"}`,
      badIds: message("badIds", { callback: -1, error: "x", __BRIDGE_INVOKE_KEY__: key }),
      hugeId: message("hugeId", { callback: 2 ** 32, __BRIDGE_INVOKE_KEY__: key }),
      object: { cmd: "plugin:event|emit", callback: ids.ok, error: ids.err,
                payload: { event: "forged", payload: `${where} object` },
                __BRIDGE_INVOKE_KEY__: key },
      withKey: message("withKey", { ...forged, __BRIDGE_INVOKE_KEY__: key }),
    };
    // A frame of the frame's own, made by script: it has not loaded anything yet.
    const child = document.createElement("iframe");
    document.body.append(child);
    const childWebkit = child.contentWindow.webkit;
    results.bridge.childPost = typeof (childWebkit && childWebkit.messageHandlers.ipc.postMessage);
    try {
      childWebkit.messageHandlers.ipc.postMessage(message("child", { __BRIDGE_INVOKE_KEY__: key }));
    } catch (e) {}
    results.posted = {};
    for (const [name, text] of Object.entries(posts)) {
      try {
        window.webkit.messageHandlers.ipc.postMessage(text);
        results.posted[name] = "posted";
      } catch (e) {
        results.posted[name] = String(e);
      }
    }
    // The scheme with the key and forged headers: the Origin header is the
    // browser's, whatever the page asks for.
    try {
      const r = await fetch("ipc://localhost/plugin%3Aevent%7Cemit", {
        method: "POST",
        headers: { "Content-Type": "application/json", "Bridge-Invoke-Key": key,
                   "Bridge-Callback": "1", "Bridge-Error": "2",
                   Origin: "http://localhost:%PORT%" },
        body: JSON.stringify({ event: "forged", payload: `${where} scheme` }),
      });
      results.scheme = [r.status, r.headers.get("Bridge-Response"), await r.text()];
    } catch (e) {
      results.scheme = String(e);
    }
    parent.postMessage({ where, done: true, results }, "*");
  });
  parent.postMessage({ where }, "*");
</script>
""".replace("%PORT%", str(PORT))


def test_frames_calling_the_message_handler_with_forged_members(launch_probe, server):
    server.serve("/chat", page("", FRAMES_TOP))
    server.serve("/frame", page("", FRAME))
    app = launch_probe(key=KEY)
    frames = server.wait_for("frames")
    # No frame, nor a frame a frame made, can post to the message handler: the shell
    # would take its messages for the chat page's.
    for where in ("same", "cross"):
        assert frames[where]["bridge"] == {"post": "undefined", "ipc": "undefined",
                                           "internals": "undefined",
                                           "childPost": "undefined"}, where
        assert all(text.startswith("TypeError") for text in frames[where]["posted"].values())
    # The scheme tells the frame's origin apart: the chat page's own origin is the
    # chat page's, another is refused.
    assert frames["same"]["scheme"] == [200, "ok", "null"]
    assert frames["cross"]["scheme"] == [
        200, "error", '"Command plugin:event|emit not allowed by ACL"']

    server.serve("/finish", ("text/plain", "go"))
    top = server.wait_for("top")
    # Of all the frames tried, only the same-origin scheme request ran; no answer
    # reached the chat page's callbacks, and the chat page still works.
    assert top["heard"] == ["same scheme", "top"]
    assert top["arrivals"] == [] and top["errors"] == []
    assert top["after"] == {"ok": True, "value": "0.2.0"}
    assert "wrong invoke key" not in app.output()
    assert app.running()


# Events whose names and payloads carry script text, and deep links that do: each
# reaches its listener as data, exactly, and nothing in them runs.
TEXTS = HELPERS + """
<script>
  window.pwned = 0;
  const heard = {};
  const nasty = ["\\u2028\\u2029", "'\\"\\\\", "<\\/script><script>window.pwned = 1<\\/script>",
                 "'); window.pwned = 1; ('", "\\"); window.pwned = 1; (\\"",
                 "${window.pwned = 1}", "\\\\'; window.pwned = 1; //", "\\u0000\\u001f\\u007f",
                 "Tiếng Đức \\ud83c\\udde9\\ud83c\\uddea"];
  const payloads = {
    texts: nasty,
    keys: Object.fromEntries(nasty.map((text, i) => [text, i])),
    nested: { a: [nasty, { b: nasty.join("") }], n: [0, -1, 1e308, 2 ** 53, true, null] },
  };
  for (let i = 0; i < nasty.length; i++) payloads[`text${i}`] = nasty[i];
  const names = ["a:b/c-d_e", "x\\u2028y", "<\\/script>", "a'b", "a\\\\b", "a\\"b", "",
                 "x'); window.pwned = 1; ('", "Đức"];
  (async () => {
    const handler = internals.transformCallback((data) => {
      heard[data.event] = heard[data.event] || [];
      heard[data.event].push(JSON.stringify(data.payload));
    });
    await call("plugin:event|listen", { event: "hostile", target: { kind: "Any" }, handler });
    const links = internals.transformCallback((data) => report("link", data.payload));
    await call("plugin:event|listen",
               { event: "deep-link://new-url", target: { kind: "Any" }, handler: links });
    const sent = [];
    for (const [name, payload] of Object.entries(payloads)) {
      sent.push(JSON.stringify(payload));
      await call("plugin:event|emit", { event: "hostile", payload });
      await call("plugin:event|emit_to",
                 { target: { kind: "Webview", label: "main" }, event: "hostile", payload });
    }
    const refused = {};
    for (const name of names) {
      refused[name] = await call("plugin:event|emit", { event: name, payload: 1 });
      refused[`listen ${name}`] = await call("plugin:event|listen",
        { event: name, target: { kind: "Any" }, handler });
    }
    // Each emission reached the listener twice, in order.
    while ((heard.hostile || []).length < 2 * sent.length) await sleep(25);
    const doubled = [];
    for (const text of sent) doubled.push(text, text);
    report("events", { same: JSON.stringify(heard.hostile) === JSON.stringify(doubled),
                       heard: heard.hostile, sent, refused, pwned: window.pwned });
  })();
</script>
"""


def test_event_and_deep_link_texts_arrive_as_data(launch, server):
    server.serve("/chat", page("", TEXTS))
    app = launch()
    seen = server.wait_for("events")
    assert seen["same"], (seen["heard"], seen["sent"])
    assert seen["pwned"] == 0
    refused = seen["refused"]
    for name, answer in refused.items():
        bare = name.removeprefix("listen ")
        if bare in ("a:b/c-d_e", "Đức", ""):
            continue
        cmd = "listen" if name.startswith("listen ") else "emit"
        assert answer == {"ok": False,
                          "error": f"invalid args `event` for command `{cmd}`: {RULE}"}, name
    assert refused["a:b/c-d_e"] == {"ok": True, "value": None}

    link = ("kelvora://x/'\u2028\"\\</script><script>report('pwned',1)</script>"
            "${report('pwned',2)}`);report('pwned',3);//")
    second = launch(args=[link])
    assert second.wait_exit(20) == 0
    got = server.wait_for("link")
    assert got == ["kelvora://x/'%E2%80%A8%22\\%3C/script%3E%3Cscript%3Ereport('pwned',1)"
                   "%3C/script%3E$%7Breport('pwned',2)%7D%60);report('pwned',3);//"], got
    assert server.count("pwned") == 0
    assert app.running()


# Every byte value as a key of its own, after a modifier, and between two: each is
# refused with a text naming what it could not read, or registered and given back.
ACCELERATORS = HELPERS + """
<script>
  (async () => {
    const handler = () => `__CHANNEL__:${internals.transformCallback(() => {})}`;
    let out = {};
    const started = performance.now();
    for (let b = 0; b < 256; b++) {
      const c = String.fromCharCode(b);
      if (b % 32 === 0 && b > 0) {
        report(`bytes ${b - 32}`, { out, ms: performance.now() - started });
        out = {};
      }
      for (const [form, text] of [["alone", c], ["ctrl", `Ctrl+${c}`], ["between", `Ctrl+${c}+A`]]) {
        const answer = await bounded(call("plugin:global-shortcut|register",
                                          { shortcuts: [text], handler: handler() }), 10000);
        if (answer.ok) {
          answer.registered = await call("plugin:global-shortcut|is_registered", { shortcut: text });
          answer.released = await call("plugin:global-shortcut|unregister", { shortcuts: [text] });
        }
        out[`${form} ${b}`] = answer;
      }
    }
    let everything = "";
    for (let b = 0; b < 256; b++) everything += String.fromCharCode(b);
    out.everything = await call("plugin:global-shortcut|register",
                                { shortcuts: [everything], handler: handler() });
    report(`bytes 224`, { out, ms: performance.now() - started });
    out = {};
    out.after = await call("plugin:app|version");
    report("accelerators", out);
  })();
</script>
"""


def test_accelerators_with_every_byte(launch, server):
    server.serve("/chat", page("", ACCELERATORS))
    app = launch()
    seen = {}
    for start in range(0, 256, 32):
        chunk = server.wait_for(f"bytes {start}", timeout=120)
        print(start, chunk["ms"])
        seen.update(chunk["out"])
    seen.update(server.wait_for("accelerators"))
    accepted = []
    for name, answer in seen.items():
        assert not answer.get("pending"), name
        if name in ("after",):
            continue
        if answer["ok"]:
            accepted.append(name)
            assert answer["registered"] == {"ok": True, "value": True}, name
            assert answer["released"] == {"ok": True, "value": None}, name
        else:
            assert isinstance(answer["error"], str) and answer["error"], name
    # Only printable ASCII names a key; everything else is refused, and a lone
    # character that is no key is named in its refusal.
    assert accepted and all(0x21 <= int(name.split()[1]) <= 0x7E for name in accepted), accepted
    for b in range(0x80, 0x100):
        assert seen[f"alone {b}"]["error"].startswith(f'Couldn\'t recognize "{chr(b)}"'), b
    assert seen["everything"]["ok"] is False
    assert seen["after"] == {"ok": True, "value": "0.2.0"}
    assert app.running()
