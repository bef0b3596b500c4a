"""Images, menus and status-bar icons that the chat page makes through the bridge, in
the real web view: what comes back, what is refused, and that a hostile page gets
nothing from these services."""

from harness import PORT, page

CHECKS = """
<script>
  const call = (command, args) => window.__BRIDGE_INTERNALS__.invoke(command, args)
    .then((value) => ({ ok: value }), (error) => ({ error: String(error) }));
  const bytes = (count) => Array.from({ length: count }, (_, i) => (i * 7) % 256);
  // Pixels come back as the bytes themselves: an ArrayBuffer.
  const pixels = (answer) => answer.ok === undefined ? answer : {
    type: Object.prototype.toString.call(answer.ok),
    ok: Array.from(new Uint8Array(answer.ok)),
  };

  addEventListener("DOMContentLoaded", async () => {
    const made = await call("plugin:image|new", { rgba: bytes(3 * 2 * 4), width: 3, height: 2 });
    const other = await call("plugin:image|new", { rgba: bytes(4), width: 1, height: 1 });
    const rid = made.ok;
    // Long enough for the client to write the array without its replacer.
    const large = await call("plugin:image|new", { rgba: bytes(16 * 16 * 4), width: 16, height: 16 });
    report("images", {
      made, other,
      largeRgba: pixels(await call("plugin:image|rgba", { rid: large.ok })),
      rgba: pixels(await call("plugin:image|rgba", { rid })),
      size: await call("plugin:image|size", { rid }),
      fromBytes: await call("plugin:image|from_bytes", { bytes: [137, 80, 78, 71] }),
      fromPath: await call("plugin:image|from_path", { path: "icons/32x32.png" }),
      firstClose: await call("plugin:resources|close", { rid }),
      secondClose: await call("plugin:resources|close", { rid }),
      afterClose: await call("plugin:image|size", { rid }),
    });

    report("refused", {
      short: await call("plugin:image|new", { rgba: bytes(20), width: 3, height: 2 }),
      ragged: await call("plugin:image|new", { rgba: bytes(23), width: 3, height: 2 }),
      huge: await call("plugin:image|new", { rgba: bytes(4), width: 65535, height: 65535 }),
      wide: await call("plugin:image|new", { rgba: bytes(4 * 9000), width: 9000, height: 1 }),
      iconPath: await call("plugin:menu|new", {
        kind: "Icon", options: { text: "Bài", icon: "icons/32x32.png" } }),
      iconBytes: await call("plugin:menu|new", {
        kind: "Icon", options: { text: "Bài", icon: [137, 80, 78, 71] } }),
      trayPath: await call("plugin:tray|new", { options: { icon: "/tmp/icon.png" } }),
    });

    const menu = await call("plugin:menu|new", { kind: "Menu", options: { id: "bai-hoc", items: [
      { id: "mo", text: "Mở bài học" },
      { id: "luu", text: "Lưu", accelerator: "CmdOrCtrl+S" },
    ] } });
    const items = await call("plugin:menu|items", { rid: menu.ok[0], kind: "Menu" });
    report("menu", {
      menu, items,
      text: await call("plugin:menu|text", { rid: items.ok[1][0], kind: "MenuItem" }),
      wrongKind: await call("plugin:menu|text", { rid: items.ok[1][0], kind: "Check" }),
      itself: await call("plugin:menu|append", {
        rid: menu.ok[0], kind: "Menu", items: [[menu.ok[0], "Menu"]] }),
    });
  });
</script>
"""


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def test_images_and_menus_from_the_page(launch, server):
    server.serve("/chat", page("", CHECKS))
    app = launch()

    images = server.wait_for("images")
    assert isinstance(images["made"]["ok"], int)
    assert isinstance(images["other"]["ok"], int)
    assert images["made"]["ok"] != images["other"]["ok"]
    buffer = "[object ArrayBuffer]"
    assert images["rgba"] == {"type": buffer, "ok": [(i * 7) % 256 for i in range(24)]}
    assert images["largeRgba"] == {"type": buffer,
                                   "ok": [(i * 7) % 256 for i in range(16 * 16 * 4)]}
    assert images["size"] == {"ok": {"width": 3, "height": 2}}
    decoding = ("this shell does not decode image files: create images from RGBA pixels "
                "with `new`")
    assert images["fromBytes"] == {"error": decoding}
    assert images["fromPath"] == {"error": decoding}
    assert images["firstClose"] == {"ok": None}
    invalid = f"The resource id {images['made']['ok']} is invalid."
    assert images["secondClose"] == {"error": invalid}
    assert images["afterClose"] == {"error": invalid}

    refused = server.wait_for("refused")
    assert refused == {
        "short": {"error": "The specified dimensions (3x2) don't match the number of pixels "
                           "supplied by the `rgba` argument (5). For those dimensions, the "
                           "expected pixel count is 6."},
        "ragged": {"error": "The length of the `rgba` argument (23) isn't divisible by 4, "
                            "making it impossible to interpret as 32bpp RGBA pixels."},
        "huge": {"error": "the image is 65535x65535 pixels; a side may be at most 8192 pixels"},
        "wide": {"error": "the image is 9000x1 pixels; a side may be at most 8192 pixels"},
        "iconPath": {"error": "expected RGBA image data, found a file path"},
        "iconBytes": {"error": "expected RGBA image data, found raw bytes"},
        "trayPath": {"error": "expected RGBA image data, found a file path"},
    }
    # Refused sizes were never allocated: 65535 x 65535 RGBA would be 16 GiB.
    assert vm_rss_kib(app.pid) < 512 * 1024

    menu = server.wait_for("menu")
    assert menu["menu"]["ok"][1] == "bai-hoc"
    items = menu["items"]["ok"]
    assert [item[1:] for item in items] == [["mo", "MenuItem"], ["luu", "MenuItem"]]
    assert all(isinstance(item[0], int) for item in items)
    assert menu["text"] == {"ok": "Lưu"}
    assert menu["wrongKind"] == {"error": f"The resource id {items[1][0]} is invalid."}
    assert menu["itself"] == {"error": "menu error: the menu `bai-hoc` cannot hold itself"}
    assert app.running()


# The chat page's origin is http://localhost:9003; the same address by 127.0.0.1 is
# another origin, which the access table gives none of these services.
ELSEWHERE = f"""
<script>
  addEventListener("DOMContentLoaded", async () => {{
    if (location.hostname === "localhost") {{
      location.href = "http://127.0.0.1:{PORT}/chat";
      return;
    }}
    const out = {{}};
    const calls = [
      ["plugin:image|new", {{ rgba: [0, 0, 0, 0], width: 1, height: 1 }}],
      ["plugin:menu|create_default", {{}}],
      ["plugin:tray|new", {{ options: {{ tooltip: "x" }} }}],
      ["plugin:tray|remove_by_id", {{ id: "main" }}],
      ["plugin:resources|close", {{ rid: 1 }}],
    ];
    for (const [cmd, args] of calls) {{
      out[cmd] = await __BRIDGE_INTERNALS__.invoke(cmd, args)
        .then((v) => ["ok", v], (e) => ["error", String(e)]);
    }}
    report("elsewhere", out);
  }});
</script>
"""


def test_another_origin_gets_none_of_these_families(launch, server):
    server.serve("/chat", page("", ELSEWHERE))
    app = launch()
    seen = server.wait_for("elsewhere")
    assert seen == {cmd: ["error", f"Command {cmd} not allowed by ACL"] for cmd in (
        "plugin:image|new", "plugin:menu|create_default", "plugin:tray|new",
        "plugin:tray|remove_by_id", "plugin:resources|close")}
    assert app.running()
