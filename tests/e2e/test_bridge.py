"""The page bridge end to end: commands from the chat page reach the shell over the
ipc scheme (and over the message post when the scheme is blocked), pass the access
table, and answer; requests a page crafts itself are refused without harm."""

import shutil
import subprocess
from pathlib import Path

from harness import PORT, page, wait_until

REPO = Path(__file__).resolve().parents[2]

# Runs every check in the page and reports each one by name.
CHECKS = """
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (promise) => promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, error: typeof error === "string" ? error : String(error) }));
  const pending = (promise, ms) => Promise.race([
    promise.then(() => "answered", () => "answered"),
    new Promise((resolve) => setTimeout(() => resolve("pending"), ms))]);

  async function commands() {
    const out = {};
    for (const name of ["version", "name", "identifier", "bundle_type", "bridge_version",
                        "register_listener"]) {
      out[name] = await settle(internals.invoke(`plugin:app|${name}`));
    }
    out.show = await settle(internals.invoke("plugin:window|show"));
    out.plain = await settle(internals.invoke("greet"));
    out.visible = await settle(internals.invoke("plugin:window|is_visible"));
    out.leftover = internals.callbacks.size;
    return out;
  }

  async function raw() {
    const out = {};
    let r = await fetch("ipc://localhost/x", { method: "OPTIONS" });
    out.options = [r.status, await r.text()];
    r = await fetch("ipc://localhost/x");
    out.get = [r.status, await r.text()];
    r = await fetch("ipc://localhost/plugin%3Aapp%7Cversion", { method: "POST", body: "{}" });
    out.noHeaders = [r.status, await r.text()];
    const headers = { "Content-Type": "application/json", "Bridge-Callback": "1",
                      "Bridge-Error": "2", "Bridge-Invoke-Key": "00000000000000000000" };
    out.wrongKey = await pending(fetch("ipc://localhost/plugin%3Aapp%7Cversion",
                                       { method: "POST", headers, body: "{}" }), 1500);
    return out;
  }

  addEventListener("DOMContentLoaded", async () => {
    report("commands", await commands());
    report("raw", await raw());
  });
</script>
"""


def test_commands_answer_through_the_access_table(launch, server):
    server.serve("/chat", page("", CHECKS))
    app = launch()
    commands = server.wait_for("commands")

    assert commands["version"] == {"ok": True, "value": "0.2.0"}
    assert commands["name"] == {"ok": True, "value": "Kelvora"}
    assert commands["identifier"] == {"ok": True, "value": "app.kelvora.desktop"}
    assert commands["bundle_type"] == {"ok": True, "value": "app"}
    assert commands["bridge_version"]["ok"] is True
    assert commands["register_listener"] == {"ok": False,
                                             "error": "Command register_listener not found"}
    assert commands["show"] == {"ok": False,
                                "error": "Command plugin:window|show not allowed by ACL"}
    assert commands["plain"] == {"ok": False, "error": "Command greet not found"}
    assert commands["visible"] == {"ok": True, "value": True}
    assert commands["leftover"] == 0

    raw = server.wait_for("raw")
    assert raw["options"] == [200, ""]
    assert raw["get"] == [405, "only POST and OPTIONS are allowed"]
    assert raw["noHeaders"] == [500, "missing Bridge-Invoke-Key header"]
    assert raw["wrongKey"] == "pending"
    assert app.running()
    # "pending" says only that no answer came in time; on a busy machine the shell
    # may not have read the request yet.
    wait_until(lambda: "wrong invoke key" in app.output(), 20, what="the wrong-key line")
    assert "00000000000000000000" not in app.output()


# The page's content security policy blocks the ipc scheme, so the transport client
# falls back to the message post; the shell answers with callback scripts.
FALLBACK = """
<meta http-equiv="Content-Security-Policy"
      content="default-src 'self' 'unsafe-inline'; connect-src 'self'">
<script>
  const errors = [];
  const warnings = [];
  console.error = (message) => errors.push(String(message));
  console.warn = (message) => warnings.push(String(message));
  addEventListener("DOMContentLoaded", async () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const out = {};
    out.name = await internals.invoke("plugin:app|name");
    out.show = await internals.invoke("plugin:window|show").catch((e) => e);
    window.ipc.postMessage('{"callback":1}');
    window.ipc.postMessage(JSON.stringify({ cmd: "plugin:app|name", callback: -1, error: 2,
                                            payload: {}, __BRIDGE_INVOKE_KEY__: "x" }));
    await new Promise((resolve) => setTimeout(resolve, 500));
    out.errors = errors;
    out.warnings = warnings;
    report("fallback", out);
  });
</script>
"""


def test_message_post_fallback(launch, server):
    server.serve("/chat", page("", FALLBACK))
    launch()
    seen = server.wait_for("fallback")
    assert seen["name"] == "Kelvora"
    assert seen["show"] == "Command plugin:window|show not allowed by ACL"
    assert seen["errors"] == [
        "missing field `cmd` at line 1 column 14",
        "invalid value: integer `-1`, expected u32 at line 1 column 38",
    ]
    # One notice of the switch to the message post, and no answer to the refused
    # messages (an answer would find no callback 1 and warn about it).
    assert len(seen["warnings"]) == 1
    assert "postMessage interface is used from now on" in seen["warnings"][0]


# Blob and File bodies, from the chat page and from a frame of another origin, with
# and without the bridge headers: the shell answers or drops each, and lives on.
BODIES = """
<script>
  window.sendBodies = async (where) => {
    const bodies = {
      blob: () => new Blob(["{}"], { type: "application/json" }),
      file: () => new File(["abc"], "a.bin", { type: "application/octet-stream" }),
      emptyBlob: () => new Blob([]),
    };
    const withKey = { "Content-Type": "application/json", "Bridge-Callback": "1",
                      "Bridge-Error": "2", "Bridge-Invoke-Key": "00000000000000000000",
                      "Origin": "http://localhost:9003" };
    const out = {};
    for (const [name, make] of Object.entries(bodies)) {
      for (const [variant, headers] of [["bare", {}], ["headers", withKey]]) {
        const request = fetch("ipc://localhost/plugin%3Aapp%7Cversion",
                              { method: "POST", headers, body: make() })
          .then(async (r) => `${r.status} ${await r.text()}`, (e) => `failed: ${e}`);
        out[`${name}-${variant}`] = await Promise.race([
          request, new Promise((resolve) => setTimeout(() => resolve("pending"), 1500))]);
      }
    }
    report(where, out);
  };
</script>
"""


def test_blob_and_file_bodies_cannot_take_the_shell_down(launch, server):
    frame = page("", BODIES + "<script>addEventListener('load', () => sendBodies('frame'))</script>")
    server.serve("/frame", frame)
    top = page(f"<iframe src='http://127.0.0.1:{PORT}/frame'></iframe>",
               BODIES + "<script>addEventListener('load', async () => {"
                        "  await sendBodies('top');"
                        "  report('after', await __BRIDGE_INTERNALS__.invoke('plugin:app|version'));"
                        "})</script>")
    server.serve("/chat", top)
    app = launch()
    for where in ("top", "frame"):
        seen = server.wait_for(where, timeout=60)
        assert seen["blob-bare"].startswith("500 missing Bridge-Invoke-Key header") or \
            seen["blob-bare"].startswith("failed"), seen
        for name in ("blob", "file", "emptyBlob"):
            assert seen[f"{name}-headers"] in ("pending",) or seen[f"{name}-headers"].startswith(
                ("500", "failed")), seen
    # The chat page still gets answers afterwards.
    assert server.wait_for("after") == "0.2.0"
    assert app.running()


# The chat page's own origin is http://localhost:9003; the same page from
# 127.0.0.1 is another origin, and every service command is refused there.
OTHER_ORIGIN = f"""
<script>
  addEventListener("DOMContentLoaded", async () => {{
    if (location.hostname === "localhost") {{
      location.href = "http://127.0.0.1:{PORT}/chat";
      return;
    }}
    const out = {{}};
    for (const cmd of ["plugin:app|version", "plugin:window|is_visible", "greet"]) {{
      out[cmd] = await __BRIDGE_INTERNALS__.invoke(cmd).then((v) => ["ok", v], (e) => ["error", e]);
    }}
    report("elsewhere", out);
  }});
</script>
"""


def test_another_origin_is_refused(launch, server):
    server.serve("/chat", page("", OTHER_ORIGIN))
    launch()
    seen = server.wait_for("elsewhere")
    assert seen == {
        "plugin:app|version": ["error", "Command plugin:app|version not allowed by ACL"],
        "plugin:window|is_visible": ["error", "Command plugin:window|is_visible not allowed by ACL"],
        "greet": ["error", "Command greet not found"],
    }


BUNDLE_TYPE = """
<script>
  addEventListener("DOMContentLoaded", async () => {
    report("bundle", await __BRIDGE_INTERNALS__.invoke("plugin:app|bundle_type"));
  });
</script>
"""


def test_packaging_stamp_sets_the_bundle_type(launch, server, binary, tmp_path):
    # The packaging step stamps the format into a copy of the built program.
    stamped = tmp_path / "kelvora"
    shutil.copy2(binary, stamped)
    subprocess.run(["bash", str(REPO / "scripts" / "stamp_bundle.sh"), str(stamped), "deb"],
                   check=True)
    server.serve("/chat", page("", BUNDLE_TYPE))
    launch(stamped)
    assert server.wait_for("bundle") == "deb"
