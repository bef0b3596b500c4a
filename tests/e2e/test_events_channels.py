"""Events and channels end to end, in the probe program: pages listen, emit, emit to
targets and unlisten through the `event` service, and the probe's `stream` command
sends values to a page channel, inline or through the channel fetch."""

import json


from harness import page

KEY = "probe-key-0123456789"
RULE = "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."

# What every page here has: settled commands, recorded event deliveries and a
# channel that hands its messages on in index order, as a page's event library does.
HELPERS = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
  const call = (cmd, args, options) => settle(internals.invoke(cmd, args, options));

  const heard = [];
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => { warnings.push(String(args[0])); warn.apply(console, args); };
  const errors = [];
  console.error = (...args) => errors.push(String(args[0]));

  // The delivery object is shared by the listeners of one emission: copy what it
  // says at once.
  async function listen(event, target, tag = event) {
    const handler = internals.transformCallback((data) => heard.push({
      tag, event: data.event, id: data.id, payload: JSON.stringify(data.payload),
      own: data.payload !== null && typeof data.payload === "object"
        ? Object.keys(data.payload) : null,
      plainPrototype: data.payload === null || typeof data.payload !== "object" ||
        Object.getPrototypeOf(data.payload) === Object.prototype,
    }));
    return call("plugin:event|listen", { event, target, handler });
  }
  // What an emission reached: the tags of the listeners that heard it.
  async function reached(cmd, args) {
    heard.length = 0;
    const answer = await call(cmd, args);
    return { answer, tags: heard.map((h) => h.tag).sort() };
  }

  function openChannel() {
    const pending = new Map();
    const messages = [];
    const arrival = [];
    let next = 0;
    let end = null;
    let finish;
    const finished = new Promise((resolve) => { finish = resolve; });
    const id = internals.transformCallback((data) => {
      arrival.push(data.index);
      if (data.end) {
        end = data.index;
      } else {
        pending.set(data.index, data.message);
      }
      while (pending.has(next)) {
        messages.push(pending.get(next));
        pending.delete(next);
        next += 1;
      }
      if (end !== null && next === end) finish({ messages, arrival, end, stray: pending.size });
    });
    return { ref: `__CHANNEL__:${id}`, finished };
  }
  // Runs `probe|stream` and waits for its answer and for the channel's end.
  async function stream(values, threads) {
    const channel = openChannel();
    const answer = await call("plugin:probe|stream", { onMessage: channel.ref, values, threads });
    if (!answer.ok) return { answer };
    return { answer, ...(await channel.finished) };
  }
  // A value as the report shows it; bytes are checked here against the probe's
  // pattern (byte i is i % 251).
  function shown(value) {
    if (!(value instanceof ArrayBuffer)) return value;
    const bytes = new Uint8Array(value);
    let wrong = 0;
    for (let i = 0; i < bytes.length; i++) if (bytes[i] !== i % 251) wrong++;
    return { bytes: bytes.length, wrong };
  }
  const fetchData = (id, headers = { "Bridge-Channel-Id": String(id) }) =>
    call("plugin:__BRIDGE_CHANNEL__|fetch", null, { headers }).then((r) =>
      r.ok ? { ok: true, value: shown(r.value) } : r);
</script>
"""


def run_page(launch_probe, server, body, name, timeout=60):
    server.serve("/chat", page("", HELPERS + "<script>addEventListener('DOMContentLoaded', "
                               f"async () => report({name!r}, await (async () => {{ {body} }})()"
                               ".catch((e) => ({ thrown: String(e) }))));</script>"))
    app = launch_probe(key=KEY)
    seen = server.wait_for(name, timeout=timeout)
    assert "thrown" not in seen, seen
    return app, seen


# Subscriptions by tag: every kind, and each labelled kind once for "main" (the
# probe's window and web view) and once for another label.
RECORDS = {"Any": {"kind": "Any"}, "App": {"kind": "App"}}
for _kind in ("AnyLabel", "Window", "Webview", "WebviewWindow"):
    RECORDS[f"{_kind}:main"] = {"kind": _kind, "label": "main"}
    RECORDS[f"{_kind}:other"] = {"kind": _kind, "label": "other"}


def expected_reach(target):
    """The subscriptions an emission aimed at `target` reaches (None: plain emit)."""
    out = {"Any"}
    for tag, record in RECORDS.items():
        if target is None or target["kind"] == "Any":
            out.add(tag)
        elif target["kind"] == "App":
            if record["kind"] == "App":
                out.add(tag)
        elif target["kind"] == "AnyLabel":
            if record.get("label") == target["label"]:
                out.add(tag)
        elif record.get("label") == target["label"] and record["kind"] in ("AnyLabel",
                                                                         target["kind"]):
            out.add(tag)
    return sorted(out)


EMISSIONS = [None, {"kind": "Any"}, {"kind": "App"}] + [
    {"kind": kind, "label": label}
    for kind in ("AnyLabel", "Window", "Webview", "WebviewWindow") for label in ("main", "other")]


def test_emissions_reach_the_targets_of_the_filter_table(launch_probe, server):
    body = f"""
      const records = {json.dumps(RECORDS)};
      const ids = [];
      for (const [tag, target] of Object.entries(records)) {{
        ids.push((await listen("t", target, tag)).value);
      }}
      const out = {{ ids, reach: [] }};
      for (const target of {json.dumps(EMISSIONS)}) {{
        out.reach.push(target === null
          ? await reached("plugin:event|emit", {{ event: "t", payload: 1 }})
          : await reached("plugin:event|emit_to", {{ target, event: "t", payload: 1 }}));
      }}
      // Each listener heard its own id with the event.
      heard.length = 0;
      await call("plugin:event|emit", {{ event: "t" }});
      out.heardIds = heard.map((h) => [h.tag, h.id, h.event]);
      out.warnings = warnings;
      return out;
    """
    _, seen = run_page(launch_probe, server, body, "targets")

    # One id counter from 0 for the run, in the order the listens were made.
    assert seen["ids"] == list(range(len(RECORDS)))
    for target, reach in zip(EMISSIONS, seen["reach"]):
        assert reach["answer"] == {"ok": True, "value": None}, target
        assert reach["tags"] == expected_reach(target), target
    assert sorted(seen["heardIds"]) == sorted(
        [tag, i, "t"] for i, tag in enumerate(RECORDS))
    assert seen["warnings"] == []


# The empty name, every punctuation the rule allows, letters and digits beyond ASCII,
# names that are members of every plain page object, and the listen script's own
# template markers (the name goes into that script).
NAMES = ["", "a-b/c:d_e", "Đức", "٣x", "__proto__", "constructor", "__TEMPLATE_handler__",
         "__RAW_event__"]


def test_payloads_and_names_arrive_intact(launch_probe, server):
    body = r"""
      const payload = JSON.parse('{"__proto__": {"polluted": true}, "n": 1}');
      Object.assign(payload, {
        quotes: "it's \"quoted\" '); window.pwned = 1; ('", backslash: "C:\\path\\",
        separators: "a\u2028b\u2029c", name: "Đức",
        nested: { list: [1, { deep: [null, false] }] },
        script: "<\/script><script>window.pwned = 1<\/script>",
      });
      const out = { names: [] };
      await listen("p", { kind: "Any" });
      heard.length = 0;
      out.emit = await call("plugin:event|emit", { event: "p", payload });
      out.emitTo = await call("plugin:event|emit_to",
                              { target: { kind: "AnyLabel", label: "main" }, event: "p", payload });
      out.noPayload = await call("plugin:event|emit", { event: "p" });
      out.heard = heard.splice(0);
      out.sent = JSON.stringify(payload);
      for (const name of %NAMES%) {
        const id = await listen(name, { kind: "Any" });
        heard.length = 0;
        const answer = await call("plugin:event|emit", { event: name, payload: name });
        out.names.push({ name, id, answer, heard: heard.map((h) => [h.event, h.id, h.payload]) });
      }
      out.clean = ({}).polluted === undefined && window.pwned === undefined;
      return out;
    """
    _, seen = run_page(launch_probe, server, body.replace("%NAMES%", json.dumps(NAMES)),
                       "payloads")

    assert seen["emit"] == {"ok": True, "value": None}
    assert seen["emitTo"] == {"ok": True, "value": None}
    assert seen["noPayload"] == {"ok": True, "value": None}
    first, second, bare = seen["heard"]
    for delivery in (first, second):
        assert delivery["event"] == "p" and delivery["id"] == 0
        assert delivery["payload"] == seen["sent"]
        # "__proto__" arrives as a member of its own, not as the prototype.
        assert delivery["own"][0] == "__proto__" and delivery["plainPrototype"]
    assert bare["payload"] == "null"
    assert seen["clean"] is True
    assert [r["name"] for r in seen["names"]] == NAMES
    for i, result in enumerate(seen["names"]):
        name = result["name"]
        assert result["id"] == {"ok": True, "value": i + 1}, name
        assert result["answer"] == {"ok": True, "value": None}, name
        assert result["heard"] == [[name, i + 1, json.dumps(name, ensure_ascii=False)]], name


def test_refused_arguments_and_names_that_would_leave_the_script(launch_probe, server):
    body = r"""
      const bad = ["a b", "a.b", "it's", "a\u2028b", "x'; window.pwned = 1; '",
                   "x\\'; window.pwned = 1; //", "<\/script><script>window.pwned = 1<\/script>"];
      const out = { names: [], args: {} };
      const handler = internals.transformCallback(() => { window.pwned = 1; });
      for (const event of bad) {
        out.names.push([
          await call("plugin:event|listen", { event, target: { kind: "Any" }, handler }),
          await call("plugin:event|unlisten", { event, eventId: 0 }),
          await call("plugin:event|emit", { event, payload: 1 }),
          await call("plugin:event|emit_to", { target: { kind: "App" }, event, payload: 1 }),
        ]);
      }
      const cases = {
        noEvent: ["listen", { target: { kind: "Any" }, handler }],
        numberEvent: ["listen", { event: 5, target: { kind: "Any" }, handler }],
        noTarget: ["listen", { event: "a", handler }],
        noLabel: ["listen", { event: "a", target: { kind: "Window" }, handler }],
        noHandler: ["listen", { event: "a", target: { kind: "Any" } }],
        negativeHandler: ["listen", { event: "a", target: { kind: "Any" }, handler: -1 }],
        noEventId: ["unlisten", { event: "a" }],
        stringEventId: ["unlisten", { event: "a", eventId: "0" }],
        emitNoEvent: ["emit", { payload: 1 }],
        unknownKind: ["emit_to", { target: { kind: "Tab" }, event: "a" }],
        bytes: ["emit", new Uint8Array([1, 2])],
      };
      for (const [name, [command, args]] of Object.entries(cases)) {
        out.args[name] = await call(`plugin:event|${command}`, args);
      }
      // A label is a JSON value in the listen script, whatever it holds.
      const label = "x'}); window.pwned = 1; ({'\u2028<\/script>";
      out.label = await listen("a", { kind: "Window", label });
      out.labelEmit = await reached("plugin:event|emit_to",
                                    { target: { kind: "Window", label }, event: "a", payload: 1 });
      out.pwned = window.pwned === undefined ? "no" : "yes";
      return out;
    """
    app, seen = run_page(launch_probe, server, body, "refused")

    for answers in seen["names"]:
        for command, answer in zip(("listen", "unlisten", "emit", "emit_to"), answers):
            assert answer == {"ok": False,
                              "error": f"invalid args `event` for command `{command}`: {RULE}"}
    args = {name: answer["error"] for name, answer in seen["args"].items()}
    assert args == {
        "noEvent": "invalid args `event` for command `listen`: "
                   "command listen missing required key event",
        "numberEvent": "invalid args `event` for command `listen`: "
                       "invalid type: integer `5`, expected a string",
        "noTarget": "invalid args `target` for command `listen`: "
                    "command listen missing required key target",
        "noLabel": "invalid args `target` for command `listen`: missing field `label`",
        "noHandler": "invalid args `handler` for command `listen`: "
                     "command listen missing required key handler",
        "negativeHandler": "invalid args `handler` for command `listen`: "
                           "invalid value: integer `-1`, expected u32",
        "noEventId": "invalid args `eventId` for command `unlisten`: "
                     "command unlisten missing required key eventId",
        "stringEventId": "invalid args `eventId` for command `unlisten`: "
                         "invalid type: string \"0\", expected u32",
        "emitNoEvent": "invalid args `event` for command `emit`: "
                       "command emit missing required key event",
        "unknownKind": "invalid args `target` for command `emit_to`: unknown variant `Tab`, "
                       "expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, "
                       "`WebviewWindow`",
        "bytes": "invalid args `event` for command `emit`: command emit expected a value for "
                 "key event but the IPC call used a bytes payload",
    }
    # No refused listen took an id: the first one kept is 0.
    assert seen["label"] == {"ok": True, "value": 0}
    assert seen["labelEmit"] == {"answer": {"ok": True, "value": None}, "tags": ["a"]}
    assert seen["pwned"] == "no"
    assert app.running()


def test_unlisten_stops_deliveries(launch_probe, server):
    body = r"""
      const first = (await listen("u", { kind: "Any" }, "first")).value;
      const second = (await listen("u", { kind: "Any" }, "second")).value;
      const out = {};
      out.before = await reached("plugin:event|emit", { event: "u" });
      // What a page's event library does to stop listening: drop the callback, then
      // tell the shell.
      window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener("u", first);
      out.unlisten = await call("plugin:event|unlisten", { event: "u", eventId: first });
      out.after = await reached("plugin:event|emit", { event: "u" });
      out.again = await call("plugin:event|unlisten", { event: "u", eventId: first });
      out.unknown = await call("plugin:event|unlisten", { event: "u", eventId: 4294967295 });
      out.otherEvent = await call("plugin:event|unlisten", { event: "v", eventId: second });
      out.stillSecond = await reached("plugin:event|emit", { event: "u" });
      await call("plugin:event|unlisten", { event: "u", eventId: second });
      out.none = await reached("plugin:event|emit", { event: "u" });
      out.warnings = warnings;
      return out;
    """
    _, seen = run_page(launch_probe, server, body, "unlisten")

    null = {"ok": True, "value": None}
    assert seen["before"] == {"answer": null, "tags": ["first", "second"]}
    assert seen["unlisten"] == null
    assert seen["after"] == {"answer": null, "tags": ["second"]}
    assert seen["again"] == null and seen["unknown"] == null and seen["otherEvent"] == null
    assert seen["stillSecond"] == {"answer": null, "tags": ["second"]}
    assert seen["none"] == {"answer": null, "tags": []}
    # The shell named no listener whose callback was gone.
    assert seen["warnings"] == []


def test_a_listener_that_throws_fails_the_emit_of_its_own_page(launch_probe, server):
    body = r"""
      const heardAt = new Map();
      const quiet = internals.transformCallback((data) => heardAt.set(data.payload.n, true));
      await call("plugin:event|listen", { event: "f", target: { kind: "Any" }, handler: quiet });
      const loud = internals.transformCallback((data) => {
        if (data.payload.fail) throw new Error(`listener bug ${data.payload.n}`);
      });
      await call("plugin:event|listen", { event: "f", target: { kind: "Any" }, handler: loud });
      // Each answer, and whether its delivery had reached the page when it came.
      const emit = (n, fail) => {
        const args = { event: "f", payload: { n, fail } };
        return (n % 3 === 0
          ? call("plugin:event|emit_to", { target: { kind: "AnyLabel", label: "main" }, ...args })
          : call("plugin:event|emit", args)
        ).then((answer) => ({ n, answer, delivered: heardAt.has(n) }));
      };
      const out = {};
      out.atOnce = await Promise.all(Array.from({ length: 60 }, (_, n) => emit(n, n % 2 === 1)));
      out.inTurn = [];
      for (let n = 60; n < 80; n++) out.inTurn.push(await emit(n, n % 4 === 0));
      out.warnings = warnings;
      return out;
    """
    app, seen = run_page(launch_probe, server, body, "throws")

    for result in seen["atOnce"] + seen["inTurn"]:
        n = result["n"]
        fail = n % 2 == 1 if n < 60 else n % 4 == 0
        answer = result["answer"]
        if fail:
            # The engine's text of the exception: where it was thrown, then the error.
            assert answer["ok"] is False, result
            assert answer["error"].endswith(f"Error: listener bug {n}"), result
        else:
            assert answer == {"ok": True, "value": None}, result
        assert result["delivered"] is True, result
    # Every answer found the callback it was sent to.
    assert seen["warnings"] == []
    assert app.running()


def test_many_commands_in_flight_keep_every_callback_of_the_page(launch_probe, server):
    # The page holds half a million callbacks of its own (a busy chat's listeners and
    # channels, magnified) while 20,000 emits are in flight, and one listener hears
    # them. A command id drawn equal to a live one would take that callback's place,
    # and drop it once the command settled; two commands sharing one would leave one
    # never settled.
    body = r"""
      const held = [];
      let ran = 0;
      for (let i = 0; i < 500000; i++) held.push(internals.transformCallback(() => { ran += 1; }));
      let delivered = 0;
      const counter = internals.transformCallback(() => { delivered += 1; });
      const target = { kind: "Any" };
      await call("plugin:event|listen", { event: "crowd", target, handler: counter });
      const before = internals.callbacks.size;
      const answers = await Promise.all(Array.from({ length: 20000 }, (_, n) =>
        call("plugin:event|emit", { event: "crowd", payload: n })));
      const out = {
        failed: answers.filter((a) => !(a.ok && a.value === null)).slice(0, 3),
        delivered,
        lost: before - internals.callbacks.size,
      };
      for (const id of held) internals.runCallback(id, null);
      out.ran = ran;
      out.warnings = warnings.slice(0, 3);
      return out;
    """
    app, seen = run_page(launch_probe, server, body, "crowd", timeout=180)
    assert seen == {"failed": [], "delivered": 20000, "lost": 0, "ran": 500000, "warnings": []}
    assert app.running()


# The document watches which listener ids the shell's delivery scripts name for "r":
# it puts its own listener table in place before any listen (the listen script makes
# one only when the page has none), where "r" is already there and spied on.
RELOAD = r"""
<script>
  const named = [];
  const records = new Proxy(Object.create(null), {
    getOwnPropertyDescriptor(target, id) {
      named.push(Number(id));
      return Reflect.getOwnPropertyDescriptor(target, id);
    },
  });
  const table = Object.create(null);
  Object.defineProperty(table, "r", { get: () => records });
  Object.defineProperty(window, "__internal_unstable_listeners_object_id__", { value: table });
</script>
"""


def test_a_reload_leaves_no_stale_listeners(launch_probe, server):
    body = r"""
      if (!sessionStorage.getItem("reloaded")) {
        const id = await listen("r", { kind: "Any" });
        sessionStorage.setItem("reloaded", "1");
        report("before", id);
        location.reload();
        return new Promise(() => {});
      }
      const out = {};
      out.alone = await call("plugin:event|emit", { event: "r", payload: 1 });
      out.namedAlone = named.splice(0);
      out.id = await listen("r", { kind: "Any" });
      out.fresh = await reached("plugin:event|emit", { event: "r", payload: 2 });
      out.namedFresh = named.splice(0);
      out.warnings = warnings;
      return out;
    """
    server.serve("/chat", page("", RELOAD + HELPERS + (
        "<script>addEventListener('DOMContentLoaded', async () => "
        f"report('after', await (async () => {{ {body} }})()));</script>")))
    launch_probe(key=KEY)
    assert server.wait_for("before") == {"ok": True, "value": 0}
    seen = server.wait_for("after")
    assert seen["alone"] == {"ok": True, "value": None}
    assert seen["id"] == {"ok": True, "value": 1}
    assert seen["fresh"]["tags"] == ["r"]
    assert seen["warnings"] == []
    # Only the new document's listener is named, before and after it listens.
    assert seen["namedAlone"] == []
    assert seen["namedFresh"] == [1]


# Its JSON text is `n` bytes: the quotes, two escaped characters (2 bytes each), "Đức"
# (6 bytes), U+2028 (3 bytes) and an apostrophe, then "x" to the length.
JSON_OF = r"""
  const jsonOf = (n) => "\"\\Đức\u2028'" + "x".repeat(n - 16);
"""


def test_channel_values_inline_and_fetched(launch_probe, server):
    body = JSON_OF + r"""
      const out = { sizes: {} };
      // Each value alone, then a stash: its data id says how many values the data
      // cache has been given so far.
      const sizes = { raw1023: { raw: 1023 }, raw1024: { raw: 1024 },
                      json8191: { json: jsonOf(8191) }, json8192: { json: jsonOf(8192) } };
      for (const [name, value] of Object.entries(sizes)) {
        const result = await stream([value]);
        out.sizes[name] = {
          answer: result.answer, end: result.end, stray: result.stray,
          value: value.raw === undefined ? null : shown(result.messages[0]),
          intact: value.json === undefined || result.messages[0] === value.json,
          stash: (await call("plugin:probe|stash", { size: 5 })).value,
        };
      }
      // A stashed value is handed over once, and only for a header with its id.
      const stashed = out.sizes.json8192.stash;
      out.fetch = await fetchData(stashed);
      out.again = await fetchData(stashed);
      out.taken = await fetchData(stashed - 1);
      out.abc = await fetchData(0, { "Bridge-Channel-Id": "abc" });
      out.noHeader = await fetchData(0, {});
      out.errors = errors;
      return out;
    """
    _, seen = run_page(launch_probe, server, body, "sizes")

    for name, result in seen["sizes"].items():
        assert result["answer"] == {"ok": True, "value": 1}, name
        assert result["end"] == 1 and result["stray"] == 0, name
        assert result["intact"] is True, name
    assert seen["sizes"]["raw1023"]["value"] == {"bytes": 1023, "wrong": 0}
    assert seen["sizes"]["raw1024"]["value"] == {"bytes": 1024, "wrong": 0}
    # 1024 raw bytes and 8192 bytes of JSON text went to the cache (ids 1 and 4);
    # 1023 and 8191 went inline.
    assert [r["stash"] for r in seen["sizes"].values()] == [0, 2, 3, 5]
    assert seen["fetch"] == {"ok": True, "value": {"bytes": 5, "wrong": 0}}
    assert seen["again"] == {"ok": False, "error": "data not found"}
    assert seen["taken"] == {"ok": False, "error": "data not found"}
    assert seen["abc"] == {"ok": False, "error": "missing channel id header"}
    assert seen["noHeader"] == {"ok": False, "error": "missing channel id header"}
    assert seen["errors"] == []


def test_channel_messages_keep_their_order(launch_probe, server):
    body = JSON_OF + r"""
      const out = {};
      // Small and large values mixed, so that fetched ones arrive after later inline ones.
      const values = [];
      for (let i = 0; i < 60; i++) {
        values.push(i % 7 === 3 ? { raw: 4096 + i } : i % 11 === 5 ? { json: jsonOf(9000 + i) }
                                                                   : { json: { i } });
      }
      const tricky = JSON.parse('{"__proto__": {"polluted": true}, "quote": "\\"\'\\\\"}');
      values.push({ json: tricky });
      const one = await stream(values);
      out.one = { answer: one.answer, end: one.end, stray: one.stray, count: one.messages.length };
      out.oneWrong = values.map((v, i) => {
        const got = one.messages[i];
        if (v.raw !== undefined) {
          const s = shown(got);
          return s.bytes === v.raw && s.wrong === 0;
        }
        return JSON.stringify(got) === JSON.stringify(v.json);
      }).map((ok, i) => ok ? null : i).filter((i) => i !== null);
      const last = one.messages.at(-1);
      out.ownProto = Object.hasOwn(last, "__proto__") &&
        Object.getPrototypeOf(last) === Object.prototype;
      // Four threads send at once, thread t the values t, t + 4, ...: the indices
      // follow the order of the sends, so each thread's values stay in its order.
      const many = await stream(Array.from({ length: 400 }, (_, i) => ({ json: i })), 4);
      out.many = { answer: many.answer, end: many.end, stray: many.stray,
                   count: many.messages.length, arrivals: many.arrival.length,
                   all: [...many.messages].sort((a, b) => a - b).every((v, i) => v === i),
                   lanesInOrder: [0, 1, 2, 3].every((lane) => many.messages
                     .filter((v) => v % 4 === lane).every((v, i) => v === lane + 4 * i)) };
      out.errors = errors;
      out.warnings = warnings;
      return out;
    """
    _, seen = run_page(launch_probe, server, body, "order")

    assert seen["one"] == {"answer": {"ok": True, "value": 61}, "end": 61, "stray": 0,
                           "count": 61}
    assert seen["oneWrong"] == []
    assert seen["ownProto"] is True
    assert seen["many"] == {"answer": {"ok": True, "value": 400}, "end": 400, "stray": 0,
                            "count": 400, "arrivals": 401, "all": True,
                            "lanesInOrder": True}
    assert seen["errors"] == [] and seen["warnings"] == []


def test_a_channel_left_unused_still_ends(launch_probe, server):
    body = r"""
      const out = {};
      const empty = await stream([]);
      out.empty = { answer: empty.answer, end: empty.end, messages: empty.messages,
                    arrival: empty.arrival };
      out.badChannel = await call("plugin:probe|stream", { onMessage: "channel:1", values: [] });
      out.noChannel = await call("plugin:probe|stream", { values: [] });
      return out;
    """
    _, seen = run_page(launch_probe, server, body, "unused")

    assert seen["empty"] == {"answer": {"ok": True, "value": 0}, "end": 0, "messages": [],
                             "arrival": [0]}
    assert seen["badChannel"] == {
        "ok": False, "error": "invalid args `onMessage` for command `stream`: invalid channel "
                              "value `channel:1`, expected a string in the `__CHANNEL__:ID` format"}
    assert seen["noChannel"] == {
        "ok": False,
        "error": "invalid args `onMessage` for command `stream`: "
                 "command stream missing required key onMessage"}
