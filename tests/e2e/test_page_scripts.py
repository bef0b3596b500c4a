"""The page bridge's scripts in the real web view: present in the top
document before its first script, with their property attributes, and absent from
embedded frames of either origin."""

from harness import PORT, REPORT_SCRIPT

# Runs before anything else of the page, so it sees only what the page scripts
# installed; the report helper comes after it.
FIRST_SCRIPT = """
<script>
  window.firstSight = (() => {
    const internals = window.__BRIDGE_INTERNALS__;
    const attributes = (owner, name) => {
      const d = Object.getOwnPropertyDescriptor(owner, name);
      return d ? [d.writable, d.enumerable, d.configurable].join() : "missing";
    };
    const lockedNames = ["postMessage", "metadata", "__BRIDGE_PATTERN__", "ipc",
      "convertFileSrc", "transformCallback", "unregisterCallback", "runCallback",
      "callbacks", "invoke"];
    const locked = {};
    for (const name of ["ipc", "isBridge", "__BRIDGE_INTERNALS__",
      "__internal_unstable_listeners_function_id__"]) {
      locked[`window.${name}`] = attributes(window, name);
    }
    for (const name of lockedNames) locked[name] = internals ? attributes(internals, name) : "missing";

    const warnings = [];
    const warn = console.warn;
    console.warn = (...args) => warnings.push(String(args[0]));
    let unknown, dispatchError = null;
    try {
      unknown = internals.runCallback(4242, "late");
      window["__internal_unstable_listeners_function_id__"]({ event: "x", payload: 1 }, [1, 2]);
    } catch (e) {
      dispatchError = String(e);
    } finally {
      console.warn = warn;
    }

    return {
      isBridge: window.isBridge,
      ipcFrozen: Object.isFrozen(window.ipc),
      ipcPost: typeof window.ipc.postMessage,
      locked,
      plugins: attributes(internals, "plugins"),
      metadata: internals.metadata,
      pattern: internals.__BRIDGE_PATTERN__,
      patternFrozen: Object.isFrozen(internals.__BRIDGE_PATTERN__),
      callbacksIsMap: internals.callbacks instanceof Map,
      converted: internals.convertFileSrc("a b/c", "ipc"),
      unknownResult: unknown === undefined,
      warnings,
      dispatchError,
    };
  })();
</script>
"""


def document(body="", head=""):
    return (f"<!DOCTYPE html><html><head><meta charset='utf-8'>{FIRST_SCRIPT}{REPORT_SCRIPT}"
            f"{head}</head><body>{body}</body></html>")


TOP = document(head="""
<script>
  addEventListener("DOMContentLoaded", () => report("top", window.firstSight));
</script>""")


def test_globals_are_installed_before_the_page_runs(launch, server):
    server.serve("/chat", TOP)
    app = launch()
    launch.main_window(app)
    seen = server.wait_for("top")

    assert seen["isBridge"] is True
    assert seen["ipcFrozen"] is True and seen["ipcPost"] == "function"
    assert seen["locked"] == {name: "false,false,false" for name in seen["locked"]}
    assert len(seen["locked"]) == 14
    assert seen["plugins"] == "true,true,true"
    assert seen["metadata"] == {"currentWindow": {"label": "main"},
                                "currentWebview": {"label": "main"}}
    assert seen["pattern"] == {"pattern": "brownfield"} and seen["patternFrozen"] is True
    assert seen["callbacksIsMap"] is True
    assert seen["converted"] == "ipc://localhost/a%20b%2Fc"
    assert seen["unknownResult"] is True
    assert len(seen["warnings"]) == 1
    assert seen["warnings"][0].startswith("[BRIDGE] Couldn't find callback id 4242.")
    assert seen["dispatchError"] is None


FRAME = """<!DOCTYPE html><html><head><meta charset='utf-8'>""" + REPORT_SCRIPT + """
<script>
  report("frame@" + location.host, {
    ipc: typeof window.ipc,
    internals: typeof window.__BRIDGE_INTERNALS__,
    isBridge: typeof window.isBridge,
    dispatcher: typeof window.__internal_unstable_listeners_function_id__,
  });
</script></head><body></body></html>"""


def test_embedded_frames_of_either_origin_get_nothing(launch, server):
    server.serve("/frame", FRAME)
    server.serve("/chat", TOP.replace("<body></body>", f"""<body>
<iframe src="/frame"></iframe>
<iframe src="http://127.0.0.1:{PORT}/frame"></iframe>
</body>"""))
    app = launch()
    launch.main_window(app)
    assert server.wait_for("top")["isBridge"] is True
    nothing = {"ipc": "undefined", "internals": "undefined", "isBridge": "undefined",
               "dispatcher": "undefined"}
    assert server.wait_for(f"frame@localhost:{PORT}") == nothing
    assert server.wait_for(f"frame@127.0.0.1:{PORT}") == nothing


RELOADING = document(head="""
<script>
  addEventListener("DOMContentLoaded", () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const round = Number(sessionStorage.getItem("round") || "0") + 1;
    sessionStorage.setItem("round", String(round));
    // The notification script's own permission question may still hold its callbacks.
    const earlier = Number(sessionStorage.getItem("callback"));
    report(`load${round}`, { isBridge: window.firstSight.isBridge,
                             stale: internals.callbacks.has(earlier) });
    if (round === 1) {
      sessionStorage.setItem("callback", String(internals.transformCallback(() => {}, false)));
      location.reload();
    }
  });
</script>""")


def test_every_document_gets_the_scripts_afresh(launch, server):
    server.serve("/chat", RELOADING)
    app = launch()
    launch.main_window(app)
    assert server.wait_for("load1") == {"isBridge": True, "stale": False}
    # The callback registered before the reload belonged to the old document.
    assert server.wait_for("load2") == {"isBridge": True, "stale": False}
