"""What the shell decides inside the main web view: stored data, script dialogs,
the back and forward mouse buttons, and the offline page."""

import os
import re
import signal
from pathlib import Path

from harness import descendants, page, wait_until

STORAGE = page("", head="""
<script>
  addEventListener("DOMContentLoaded", () => {
    const had = { cookie: document.cookie, local: localStorage.getItem("lesson") };
    if (!had.local) {
      document.cookie = "session=abc123; max-age=86400; path=/";
      localStorage.setItem("lesson", "Lektion 3");
    }
    report("storage", had);
  });
</script>""")


def test_cookie_and_local_storage_survive_a_restart(launch, server, display, home):
    server.serve("/chat", STORAGE)
    first = launch()
    window = launch.main_window(first)
    assert server.wait_for("storage") == {"cookie": "", "local": None}
    display.close_window(window)
    assert first.wait_exit(20) == 0

    second = launch()
    launch.main_window(second)
    assert server.wait_for("storage", count=2) == {"cookie": "session=abc123",
                                                   "local": "Lektion 3"}
    # Kept in the application's own store under the XDG folders.
    assert (home / ".local/share/app.kelvora.desktop/cookies.sqlite").is_file()
    assert (home / ".cache/app.kelvora.desktop").is_dir()


def test_xdg_folders_that_are_not_utf8_give_way_to_the_home_folders(launch, server, display,
                                                                     home, tmp_path):
    # WebKit cannot hold such a folder name: it used to put its cache into the
    # working folder. The store goes to the usual folders under HOME instead.
    server.serve("/chat", STORAGE)
    bad = {"XDG_DATA_HOME": str(tmp_path / "d\udcff"), "XDG_CACHE_HOME": str(tmp_path / "c\udcff")}
    app = launch(env=bad)
    window = launch.main_window(app)
    assert server.wait_for("storage") == {"cookie": "", "local": None}
    display.close_window(window)
    assert app.wait_exit(20) == 0
    assert (home / ".local/share/app.kelvora.desktop/cookies.sqlite").is_file()
    assert (home / ".cache/app.kelvora.desktop").is_dir()
    assert not (Path.cwd() / "WebKitCache").exists()


def test_script_dialogs_show_nothing(launch, server, display):
    server.serve("/chat", page("", head="""
<script>
  addEventListener("load", () => {
    const started = Date.now();
    const results = { alert: alert("x"), confirm: confirm("x?"), prompt: prompt("x?", "d") };
    results.ms = Date.now() - started;
    report("dialogs", results);
  });
</script>"""))
    app = launch()
    window = launch.main_window(app)
    result = server.wait_for("dialogs")
    assert result["confirm"] is False and result["prompt"] is None and "alert" not in result
    assert result["ms"] < 5000
    # A dialog window would have been shown while the page waited for its answer.
    windows = display.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                          check=False).stdout.split()
    assert windows == [window]


# One page at two addresses: ?p=1 leads on to ?p=2 once, so that both back and
# forward have somewhere to go. ?cancel=1 makes the page cancel the button release.
NAVIGATION = page("<div id='area' style='position:fixed;inset:0'></div>", head="""
<script>
  const params = new URLSearchParams(location.search);
  const where = params.get("p") || "1";
  for (const type of ["mousedown", "mouseup"]) {
    addEventListener(type, (e) => {
      if (params.get("cancel") && type === "mouseup") e.preventDefault();
      report(`${type}@${where}`, {
        button: e.button, buttons: e.buttons, detail: e.detail, clientX: e.clientX,
        pageX: e.pageX, screenX: e.screenX - window.screenX, bubbles: e.bubbles,
        cancelable: e.cancelable, composed: e.composed,
        target: e.target.id,
      });
    });
  }
  // pageshow, not load: going back may restore the page from the back-forward cache.
  addEventListener("pageshow", () => {
    report(`page${where}`, history.length);
    if (where === "1" && !sessionStorage.getItem("moved")) {
      sessionStorage.setItem("moved", "1");
      setTimeout(() => { location.href = "/chat?p=2" + (params.get("cancel") ? "&cancel=1" : ""); }, 100);
    }
  });
</script>""")


def _focus(display, window):
    """Gives the window the input focus and waits until the X server says it has it."""
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def _click(display, window, button, x=300, y=200):
    display.run("xdotool", "mousemove", "--window", window, str(x), str(y))
    display.run("xdotool", "click", str(button))


def test_back_and_forward_buttons_dispatch_and_navigate(launch, server, display):
    server.serve("/chat", NAVIGATION)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("page2")

    _focus(display, window)
    _click(display, window, 8)
    down = server.wait_for("mousedown@2")
    up = server.wait_for("mouseup@2")
    assert down["button"] == 3 and up["button"] == 3
    assert down["buttons"] & (1 << 3) and not up["buttons"] & (1 << 3)
    assert down["detail"] == 1
    assert down["clientX"] == down["pageX"] == down["screenX"] == 300
    assert down["target"] == "area"
    assert down["bubbles"] and down["cancelable"] and down["composed"]
    server.wait_for("page1", count=2)  # went back

    _click(display, window, 9)
    assert server.wait_for("mouseup@1")["button"] == 4
    server.wait_for("page2", count=2)  # and forward again


def test_cancelled_back_button_stays(launch, server, display):
    # The page cancels the first release of a back button only.
    server.serve("/chat", NAVIGATION.replace(
        'if (params.get("cancel") && type === "mouseup") e.preventDefault();',
        'if (type === "mouseup" && !sessionStorage.getItem("cancelled")) {'
        ' sessionStorage.setItem("cancelled", "1"); e.preventDefault(); }'))
    app = launch()
    window = launch.main_window(app)
    server.wait_for("page2")
    _focus(display, window)
    _click(display, window, 8)
    assert server.wait_for("mouseup@2")["button"] == 3
    # Had the first release gone back, the second would reach the first page, which
    # has no page before it.
    _click(display, window, 8, 400, 300)
    assert server.wait_for("mouseup@2", count=2)["button"] == 3
    server.wait_for("page1", count=2)
    assert server.count("mouseup@1") == 0


LOAD_REPORT = page("", head="<script>addEventListener('load', () => report('loaded', 1));</script>")


def _shell_page_shown(display):
    """The screen points in the application's red when the shell's own offline or
    crash page shows (its mark and retry button are that red, nothing else is),
    else None."""
    pixels = display.pixels()
    red = re.escape(bytes((0xD7, 0x26, 0x3D)))
    points = [(i // 3 % display.width, i // 3 // display.width)
              for i in (m.start() for m in re.finditer(red, pixels)) if i % 3 == 0]
    return points if len(points) > 500 else None


def test_offline_page_then_the_chat_page_by_itself(launch, server, display):
    server.serve("/chat", LOAD_REPORT)
    server.set_offline(True)
    app = launch()
    launch.main_window(app)
    wait_until(lambda: _shell_page_shown(display), 20, interval=0.5, what="the offline page")
    server.set_offline(False)
    server.wait_for("loaded", timeout=40)
    assert app.running()


def _click_retry(display, window, red):
    """Clicks the retry button of the shell page on the screen: the lowest red there."""
    bottom = max(y for _, y in red)
    xs = [x for x, y in red if y == bottom]
    _focus(display, window)
    display.run("xdotool", "mousemove", str((min(xs) + max(xs)) // 2), str(bottom - 8))
    display.run("xdotool", "click", "1")


def test_offline_page_retry_button_loads_the_chat_page(launch, server, display):
    server.serve("/chat", LOAD_REPORT)
    server.set_offline(True)
    app = launch()
    window = launch.main_window(app)
    red = wait_until(lambda: _shell_page_shown(display), 20, interval=0.5,
                     what="the offline page")
    server.set_offline(False)
    _click_retry(display, window, red)
    server.wait_for("loaded", timeout=40)


def _kill_content_process(app):
    """Kills the web content processes below the app, as a crash would end them
    (WebKit reports a killed content process as crashed)."""
    def comm(pid):
        try:
            return Path(f"/proc/{pid}/comm").read_text().strip()
        except OSError:
            return ""
    web_processes = [pid for pid in descendants(app.pid) if comm(pid).startswith("WebKitWebProces")]
    assert web_processes
    for pid in web_processes:
        os.kill(pid, signal.SIGKILL)


def test_page_loads_again_after_the_content_process_dies(launch, server, display):
    server.serve("/chat", LOAD_REPORT)
    app = launch()
    launch.main_window(app)
    server.wait_for("loaded")
    _kill_content_process(app)
    server.wait_for("loaded", count=2, timeout=30)
    assert app.running()


def test_repeated_crashes_show_the_crash_page_until_retry(launch, server, display):
    server.serve("/chat", LOAD_REPORT)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("loaded")
    # Two crashes are reloaded; the third within a minute is not.
    for loads in (2, 3):
        _kill_content_process(app)
        server.wait_for("loaded", count=loads, timeout=30)
    _kill_content_process(app)
    red = wait_until(lambda: _shell_page_shown(display), 30, interval=0.5,
                     what="the crash page")
    assert server.count("loaded") == 3

    _click_retry(display, window, red)
    server.wait_for("loaded", count=4, timeout=30)

    # The retry started the count afresh: the next crash is reloaded again.
    _kill_content_process(app)
    server.wait_for("loaded", count=5, timeout=30)
    assert app.running()


def test_download_goes_to_downloads_without_overwriting(launch, server, display, home):
    server.serve("/chat", page("<a id='file' href='/lesson.bin'>Bài học</a>", head="""
<script>addEventListener('load', () => document.getElementById('file').click());</script>"""))
    server.serve("/lesson.bin", ("application/octet-stream", b"new lesson"))
    (home / "Downloads" / "lesson.bin").write_bytes(b"old lesson")
    app = launch()
    launch.main_window(app)
    saved = home / "Downloads" / "lesson (1).bin"
    wait_until(lambda: saved.exists() and saved.read_bytes() == b"new lesson", 20,
               what="the download")
    assert (home / "Downloads" / "lesson.bin").read_bytes() == b"old lesson"


# A page with a link that opens a new window and a button whose click handler does;
# on load it tries both by itself, from the page and from a frame.
NEW_WINDOWS = page("""
<a id='link' target='_blank' href='https://example.org/link'
   style='position:fixed;left:0;top:0;width:50%;height:100%'>Liên kết</a>
<button id='button' style='position:fixed;right:0;top:0;width:50%;height:100%'>Mở</button>
<iframe srcdoc="<script>window.open('https://example.org/frame-on-load')</script>"></iframe>""",
                   head="""
<script>
  addEventListener("load", () => {
    window.open("https://example.org/page-on-load", "_blank");
    const link = document.createElement("a");
    link.href = "https://example.org/scripted-click";
    link.target = "_blank";
    document.body.append(link);
    link.click();
    document.getElementById("button").addEventListener("click", () =>
      window.open("https://example.org/button", "_blank"));
    report("ready", 1);
  });
</script>""")


def test_only_the_users_clicks_open_the_default_browser(launch, server, display, home):
    # A stand-in browser, registered the freedesktop way as the http and https handler.
    opened = home / "opened.txt"
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "fake-browser.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Fake Browser\n"
        f"Exec=/bin/sh -c 'echo \"$1\" >> {opened}' sh %u\n"
        "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    (home / ".config/mimeapps.list").write_text(
        "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
        "x-scheme-handler/http=fake-browser.desktop\n")

    def browser_got():
        return opened.read_text().split() if opened.exists() else []

    server.serve("/chat", NEW_WINDOWS)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")
    _focus(display, window)
    for x, url in ((320, "https://example.org/link"), (960, "https://example.org/button")):
        _click(display, window, 1, x, 430)
        wait_until(lambda: url in browser_got(), 15, what=f"the default browser to get {url}")
    # What the page tried on load was asked for before the clicks, and never arrived.
    assert sorted(browser_got()) == ["https://example.org/button", "https://example.org/link"]
    windows = display.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                          check=False).stdout.split()
    assert windows == [window]


def test_file_field_opens_the_file_chooser(launch, server, display, home):
    chosen = home / "bai-tap.txt"
    chosen.write_text("Hausaufgabe")
    server.serve("/chat", page(
        "<input id='f' type='file' multiple style='position:fixed;inset:0;width:100%;height:100%'>",
        head="""
<script>
  addEventListener("load", () => {
    const input = document.getElementById("f");
    input.addEventListener("change", () =>
      report("chosen", [...input.files].map((f) => f.name)));
    input.addEventListener("cancel", () => report("cancelled", input.files.length));
    report("ready", 1);
  });
</script>"""))
    app = launch()
    window = launch.main_window(app)
    server.wait_for("ready")

    def chooser():
        out = display.run("xdotool", "search", "--onlyvisible", "--name", "Chọn tệp",
                          check=False).stdout.split()
        return out[0] if out else None

    # Each click waits until the main window has the focus again, which the window
    # manager gives back only once it has let go of the closed chooser (it covered
    # the first click's point), and lands on a point of its own, so that it is
    # neither counted with the first as a double click nor sent without any pointer
    # motion onto what the closing chooser left there.
    def open_chooser(x, y):
        _focus(display, window)
        _click(display, window, 1, x, y)
        dialog = wait_until(chooser, 15, what="the file chooser")
        _focus(display, dialog)

    open_chooser(300, 200)
    display.run("xdotool", "key", "Escape")
    assert server.wait_for("cancelled") == 0
    wait_until(lambda: chooser() is None, 10, what="the chooser to close")

    open_chooser(700, 500)
    display.run("xdotool", "key", "ctrl+l")
    display.run("xdotool", "type", "--delay", "20", str(chosen))

    # GTK's location entry ignores a Return that comes while it is still listing the
    # typed folder (a Return sent right after the typing was always lost, one sent
    # 0.2 s later was taken), and nothing outside the process shows when the listing
    # is done: Return again while the chooser is still open.
    def chosen_yet():
        if server.count("chosen") == 0 and chooser() is not None:
            display.run("xdotool", "key", "Return")
        return server.count("chosen") > 0
    wait_until(chosen_yet, 30, interval=1, what="the chosen file")
    assert server.wait_for("chosen") == ["bai-tap.txt"]
