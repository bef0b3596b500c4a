"""The application menu on Linux: its Edit keys copy, paste and undo in the page, a
page that keeps a key keeps it, a lone Alt shows the hidden menubar, and the window
keys (F11, Ctrl+W, Ctrl+Q) act on the focused window. Then the menus a page makes
through the menu service: a context menu chosen from by keyboard, and a window's own
menubar with its keys."""

import subprocess

from harness import page, wait_until

# A text area that has the focus; the page reports its value after each change, its
# keys, and its height whenever the window's content area changes (a menubar shown
# above the web view takes height from it). ?keep=c makes it prevent Ctrl+C.
EDITOR = page("<textarea id='t' style='width:90%;height:200px'>Guten Morgen</textarea>",
              head="""
<script>
  const keep = new URLSearchParams(location.search).get("keep");
  addEventListener("DOMContentLoaded", () => {
    const t = document.getElementById("t");
    t.addEventListener("input", () => report("value", t.value));
    addEventListener("keydown", (e) => {
      if (e.ctrlKey && e.key === keep) e.preventDefault();
      report("keydown", { key: e.key, ctrl: e.ctrlKey, prevented: e.defaultPrevented });
    });
    addEventListener("resize", () => report("height", innerHeight));
    t.focus();
    t.setSelectionRange(t.value.length, t.value.length);
    report("ready", innerHeight);
  });
</script>""")


def _focus(display, window):
    """Gives the window the input focus and waits until the X server says it has it."""
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def _clipboard(display):
    out = display.run("xclip", "-o", "-selection", "clipboard", check=False)
    return out.stdout if out.returncode == 0 else None


def _fill_clipboard(display, text):
    # xclip stays in the background, serving the text until another program takes
    # the clipboard.
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True,
                   env=display.child_env(), check=True, timeout=30)
    wait_until(lambda: _clipboard(display) == text, 10, what="the clipboard to be filled")


def _start(launch, server, display, html=EDITOR):
    server.serve("/chat", html)
    app = launch()
    window = launch.main_window(app)
    height = server.wait_for("ready")
    _focus(display, window)
    return app, window, height


def _keydown(server, key):
    """The page's report of the first keydown of `key`, once it came."""
    return wait_until(lambda: next((r["value"] for r in list(server.results)
                                    if r["name"] == "keydown" and r["value"]["key"] == key),
                                   None), 15, what=f"the page to see {key}")


def test_edit_keys_copy_paste_and_undo_in_the_page(launch, server, display):
    app, _, _ = _start(launch, server, display)
    _fill_clipboard(display, "vorher")

    display.run("xdotool", "key", "ctrl+a", "ctrl+c")
    wait_until(lambda: _clipboard(display) == "Guten Morgen", 15, what="the copied text")

    display.run("xdotool", "key", "End", "ctrl+v")
    assert server.wait_for("value") == "Guten MorgenGuten Morgen"
    display.run("xdotool", "key", "ctrl+z")
    assert server.wait_for("value", count=2) == "Guten Morgen"
    assert app.running()


def test_a_page_that_prevents_a_key_keeps_it(launch, server, display):
    _start(launch, server, display, EDITOR.replace('.get("keep")', '.get("keep") || "c"'))
    _fill_clipboard(display, "vorher")

    display.run("xdotool", "key", "ctrl+a", "ctrl+c", "F2")
    assert _keydown(server, "c") == {"key": "c", "ctrl": True, "prevented": True}
    # Keys are handled in order: once the page has F2, Ctrl+C went all its way.
    _keydown(server, "F2")
    assert _clipboard(display) == "vorher"


def _heights(server):
    return [r["value"] for r in list(server.results) if r["name"] == "height"]


def test_a_lone_alt_shows_the_menubar_and_its_copy_item_copies(launch, server, display):
    _, _, height = _start(launch, server, display)
    _fill_clipboard(display, "vorher")
    display.run("xdotool", "key", "ctrl+a")

    # Alt with another key is not a lone Alt: the page keeps its whole height.
    display.run("xdotool", "key", "alt+b", "F2")
    _keydown(server, "F2")
    assert _heights(server) == []

    # The menubar takes its height from the web view, then opens the first submenu;
    # Right twice leads to Edit, whose Copy is chosen by its mnemonic.
    display.run("xdotool", "key", "alt")
    shown = server.wait_for("height")
    assert 0 < shown < height
    display.run("xdotool", "key", "Right", "Right", "c")
    wait_until(lambda: _clipboard(display) == "Guten Morgen", 15, what="the copied text")
    # Choosing an item closes the menubar again.
    assert server.wait_for("height", count=2) == height

    # F10 opens it as well; Escape closes it without choosing anything.
    display.run("xdotool", "key", "F10")
    assert server.wait_for("height", count=3) == shown
    display.run("xdotool", "key", "Escape")
    assert server.wait_for("height", count=4) == height


def test_about_opens_from_the_product_menu(launch, server, display):
    app, _, height = _start(launch, server, display)
    # The first submenu (Kelvora) opens with its first item, About, selected.
    display.run("xdotool", "key", "alt")
    assert server.wait_for("height") < height
    display.run("xdotool", "key", "Return")

    def about():
        # --all: this run's window and named so, not either.
        out = display.run("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
                          "--name", "^About Kelvora$", check=False).stdout.split()
        return out[0] if out else None
    dialog = wait_until(about, 15, what="the About dialog")
    assert server.wait_for("height", count=2) == height
    # Closing it ends it; the application stays.
    display.close_window(dialog)
    wait_until(lambda: about() is None, 15, what="the About dialog to close")
    assert app.running()


def _fullscreen(display, window):
    return "_NET_WM_STATE_FULLSCREEN" in display.xprop(window, "_NET_WM_STATE")


def test_f11_toggles_full_screen(launch, server, display):
    _, window, _ = _start(launch, server, display)
    display.run("xdotool", "key", "F11")
    wait_until(lambda: _fullscreen(display, window), 15, what="full screen")
    _focus(display, window)
    display.run("xdotool", "key", "F11")
    wait_until(lambda: not _fullscreen(display, window), 15, what="full screen to end")


def test_ctrl_w_closes_the_window_and_the_app_ends(launch, server, display):
    app, _, _ = _start(launch, server, display)
    display.run("xdotool", "key", "ctrl+w")
    assert app.wait_exit(20) == 0


def test_ctrl_q_quits(launch, server, display):
    app, _, _ = _start(launch, server, display)
    display.run("xdotool", "key", "ctrl+q")
    assert app.wait_exit(20) == 0


# A page that makes its menus through the menu service. Every item tells one channel its
# id when chosen; the page reports each id it hears ("heard") with the check item's
# state at that moment, and keeps them. Keys: "p" pops up the context menu at (50, 60) physical pixels in the
# window, "w" gives the window a menubar of its own, "o" another one in its place, "r"
# reports the items chosen so far.
POPUP = page("", head="""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const invoke = (cmd, args) => internals.invoke(cmd, args);
  const chosen = [];
  let context = null;
  let heard = Promise.resolve();
  const handler = `__CHANNEL__:${internals.transformCallback((got) => {
    if (!("message" in got)) return;
    heard = heard.then(async () => {
      const check = await invoke("plugin:menu|get", { rid: context[0], kind: "Menu", id: "listen" });
      chosen.push([got.message, await invoke("plugin:menu|is_checked", { rid: check[0] })]);
      report("heard", chosen.at(-1));
    });
  })}`;
  const item = (id, text, more) => ({ id, text, handler, ...more });
  const menu = (items) => invoke("plugin:menu|new", { kind: "Menu", options: { items } });
  const answer = (promise) => promise.then((value) => value === null ? "done" : value, String);
  // A menubar of one submenu with one item, set as the window's own.
  const bars = [];
  const bar = async (title, entry) => {
    bars.push(await menu([{ text: title, items: [entry] }]));
    return answer(invoke("plugin:menu|set_as_window_menu", { rid: bars.at(-1)[0] }));
  };
  addEventListener("keydown", async (e) => {
    if (e.key === "p") {
      report("popped", await answer(invoke("plugin:menu|popup", {
        rid: context[0], kind: "Menu", at: { Physical: { x: 50, y: 60 } } })));
    } else if (e.key === "w") {
      report("window menu", await bar("&Lektion", item("next", "&Weiter", { accelerator: "CmdOrCtrl+L" })));
    } else if (e.key === "o") {
      const replaced = await bar("&Einheit", item("back", "&Zurück", { accelerator: "CmdOrCtrl+K" }));
      report("window menu", { replaced, first: bars[0] });
    } else if (e.key === "r") {
      await heard;
      report("chosen", chosen);
    }
  });
  addEventListener("resize", () => report("height", innerHeight));
  addEventListener("DOMContentLoaded", async () => {
    context = await menu([
      item("lesson-1", "Bài &1"),
      item("listen", "&Nghe", { checked: true }),
      { item: "Separator" },
      item("snake", "Snake_case"),
      { id: "more", text: "&Thêm", items: [item("vocabulary", "Từ &vựng")] },
    ]);
    report("ready", innerHeight);
  });
</script>""")


def _geometry(display, window):
    """The window's upper-left corner on the screen and its size."""
    out = display.run("xwininfo", "-id", window, check=False).stdout
    if "Absolute upper-left X:" not in out:
        return None
    value = lambda name: int(out.split(name)[1].split()[0])  # noqa: E731
    return (value("Absolute upper-left X:"), value("Absolute upper-left Y:"),
            value("Width:"), value("Height:"))


def _menu_windows(display, app, main):
    """The program's shown windows besides the main one that lie on the screen (GDK
    keeps a small helper window mapped off screen)."""
    out = display.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                      check=False).stdout.split()
    found = []
    for window in out:
        geometry = _geometry(display, window) if window != main else None
        if geometry and geometry[0] >= 0 and geometry[1] >= 0:
            found.append(window)
    return found


def _popup_window(display, app, main):
    def find():
        menus = _menu_windows(display, app, main)
        return menus[0] if len(menus) == 1 else None
    return wait_until(find, 15, interval=0.1, what="the context menu")


def _only_window(display, app, main):
    wait_until(lambda: _menu_windows(display, app, main) == [], 15, what="the menu to close")


def test_context_menu_items_reach_the_page(launch, server, display):
    server.serve("/chat", POPUP)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")
    _focus(display, window)

    def popup(count):
        _only_window(display, app, window)
        _focus(display, window)
        display.run("xdotool", "key", "p")
        assert server.wait_for("popped", count=count) == "done"
        return _popup_window(display, app, window)

    def chosen(count):
        _only_window(display, app, window)
        _focus(display, window)
        display.run("xdotool", "key", "r")
        return server.wait_for("chosen", count=count)

    # Shown where asked (physical pixels in the window, at scale 1 here), and closed by
    # Escape without a choice: building the checked item chose nothing either.
    menu = popup(1)
    window_x, window_y = _geometry(display, window)[:2]
    menu_x, menu_y = _geometry(display, menu)[:2]
    assert (menu_x - window_x, menu_y - window_y) == (50, 60)
    display.run("xdotool", "key", "Escape")
    assert chosen(1) == []

    # Mnemonics choose: the check item, which has flipped when the page hears it, then
    # an item of the submenu. Each popup is a new menu; the ones before are gone.
    popup(2)
    display.run("xdotool", "key", "n")
    assert server.wait_for("heard") == ["listen", False]
    popup(3)
    display.run("xdotool", "key", "t", "v")
    assert server.wait_for("heard", count=2) == ["vocabulary", False]
    # The next menu shows the item as the page's model has it, and flips it back.
    popup(4)
    display.run("xdotool", "key", "n")
    assert server.wait_for("heard", count=3) == ["listen", True]
    assert chosen(2) == [["listen", False], ["vocabulary", False], ["listen", True]]


def test_a_window_menu_is_always_shown_and_its_keys_work(launch, server, display):
    server.serve("/chat", POPUP)
    app = launch()
    window = launch.main_window(app)
    height = server.wait_for("ready")
    _focus(display, window)

    # The first menubar of a window replaces none.
    display.run("xdotool", "key", "w")
    assert server.wait_for("window menu") == "done"
    assert 0 < server.wait_for("height") < height
    # Its accelerator chooses its item from the keyboard, with the menubar closed.
    display.run("xdotool", "key", "ctrl+l")
    assert server.wait_for("heard")[0] == "next"

    # Another menubar takes its place (the answer names the one replaced) and keeps the
    # window's layout; only the new menubar's keys choose.
    display.run("xdotool", "key", "o")
    replaced = server.wait_for("window menu", count=2)
    assert replaced["replaced"] == replaced["first"]
    display.run("xdotool", "key", "ctrl+l", "ctrl+k")
    assert server.wait_for("heard", count=2)[0] == "back"
    display.run("xdotool", "key", "r")
    assert [id for id, _ in server.wait_for("chosen")] == ["next", "back"]
    assert _heights(server) == [server.wait_for("height")]
    assert app.running()
