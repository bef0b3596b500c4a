"""Links out of the lesson: what the user clicks to another site or to another
scheme leaves for the desktop and the lesson stays as it was; what the page or its
server do by themselves stays in the window; another site's failure page names that
site; Alt+Left and Alt+Right step through the history."""

import subprocess

from harness import PORT, Redirect, page, wait_until

# The page's own origin is localhost; the same server under 127.0.0.1 is another site.
OTHER_SITE = f"http://127.0.0.1:{PORT}"
APP_SITE = f"http://localhost:{PORT}"


def _stand_in_handler(home, schemes):
    """A desktop entry registered the freedesktop way as the default handler of each
    scheme; answers a function giving the addresses it was started with, in order."""
    opened = home / "opened.txt"
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True, exist_ok=True)
    types = "".join(f"x-scheme-handler/{s};" for s in schemes)
    (apps / "stand-in.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Stand-in\n"
        f"Exec=/bin/sh -c 'echo \"$1\" >> {opened}' sh %u\nMimeType={types}\n")
    (home / ".config/mimeapps.list").write_text(
        "[Default Applications]\n"
        + "".join(f"x-scheme-handler/{s}=stand-in.desktop\n" for s in schemes))
    return lambda: opened.read_text().splitlines() if opened.exists() else []


def _focus(display, window):
    def active():
        display.run("xdotool", "windowactivate", "--sync", window, check=False)
        return display.run("xdotool", "getactivewindow", check=False).stdout.strip() == window
    wait_until(active, 15, interval=0.2, what="the window to have the focus")


def _click(display, window, x, y):
    display.run("xdotool", "mousemove", "--window", window, str(x), str(y))
    display.run("xdotool", "click", "1")


def _windows(display, app):
    return display.run("xdotool", "search", "--onlyvisible", "--pid", str(app.pid),
                       check=False).stdout.split()


# A field the learner types into, three links below it, and, on load, the page's own
# tries at the same schemes without the user. After each step the test serves
# /stepN, and the page reports what it holds then.
LESSON = page("""
<input id='answer' style='position:fixed;left:0;top:0;width:100%;height:20%'>
<a id='mail' href='mailto:lehrer@kelvora.app?subject=Frage%20zu%20Lektion%203'
   style='position:fixed;left:0;top:20%;width:33%;height:80%'>Thư cho giáo viên</a>
<a id='tel' href='tel:+4930123456'
   style='position:fixed;left:33%;top:20%;width:33%;height:80%'>Gọi</a>
<a id='away' href='https://example.org/wortschatz'
   style='position:fixed;left:66%;top:20%;width:34%;height:80%'>Từ điển</a>""", head="""
<script>
  const token = crypto.randomUUID();
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  async function goAhead(path) {
    while (!(await fetch(path, { cache: "no-store" })).ok) await sleep(25);
  }
  addEventListener("load", async () => {
    const answer = document.getElementById("answer");
    answer.addEventListener("input", () => report("typed", answer.value));
    location.href = "mailto:spam@example.org";
    location.href = "tel:+1900555";
    report("lesson", token);
    for (let step = 1; ; ++step) {
      await goAhead(`/step${step}`);
      report("state", { step, token, answer: answer.value, href: location.href });
    }
  });
</script>""")

TYPED = "Ich heisse Lan"


def test_clicked_mail_phone_and_foreign_links_leave_and_the_lesson_stays(launch, server,
                                                                          display, home):
    opened = _stand_in_handler(home, ["mailto", "tel", "http", "https"])
    server.serve("/chat", LESSON)
    app = launch()
    window = launch.main_window(app)
    token = server.wait_for("lesson")
    _focus(display, window)
    _click(display, window, 600, 60)
    display.run("xdotool", "type", "--delay", "20", TYPED)
    wait_until(lambda: any(r["name"] == "typed" and r["value"] == TYPED for r in server.results),
               15, what="the typed answer")
    clicks = [(200, "mailto:lehrer@kelvora.app?subject=Frage%20zu%20Lektion%203"),
              (640, "tel:+4930123456"),
              (1100, "https://example.org/wortschatz")]
    for step, (x, address) in enumerate(clicks, start=1):
        _click(display, window, x, 400)
        wait_until(lambda: address in opened(), 15, what=f"the stand-in handler to get {address}")
        server.serve(f"/step{step}", "go")
        # The same document, with what the learner typed, still at the lesson.
        assert server.wait_for("state", count=step) == {
            "step": step, "token": token, "answer": TYPED, "href": f"{APP_SITE}/chat"}
    # The page's own tries on load reached no program.
    assert opened() == [address for _, address in clicks]
    assert server.count("lesson") == 1
    assert _windows(display, app) == [window]


def test_a_link_with_no_program_for_it_is_explained_and_the_lesson_stays(launch, server,
                                                                          display):
    # No handler for tel: here: the user is told, in Vietnamese, beside the window.
    server.serve("/chat", LESSON)
    app = launch()
    window = launch.main_window(app)
    token = server.wait_for("lesson")
    _focus(display, window)
    _click(display, window, 640, 400)

    def message():
        out = display.run("xdotool", "search", "--onlyvisible", "--name",
                          "Không mở được liên kết", check=False).stdout.split()
        return out[0] if out else None
    wait_until(message, 15, what="the message about the link")
    server.serve("/step1", "go")
    assert server.wait_for("state")["token"] == token
    assert server.count("lesson") == 1


# The lesson page, visit by visit (counted in its session storage): first it
# navigates to the other site by script; then it offers a link to its own /login,
# which the server redirects to the other site; then a form posted to the other site.
# The other site reports how it was reached and sends the window back to the lesson.
SIGN_IN_LESSON = page("""
<a id='login' href='/login' style='position:fixed;inset:0;display:none'>Đăng nhập</a>
<form id='form' method='post' action='%OTHER%/signin?case=form' style='display:none'>
  <input type='hidden' name='user' value='lan'>
  <button style='position:fixed;inset:0;width:100%;height:100%'>Đăng nhập</button>
</form>""".replace("%OTHER%", OTHER_SITE), head="""
<script>
  addEventListener("load", () => {
    const visit = Number(sessionStorage.getItem("visit") || 0) + 1;
    sessionStorage.setItem("visit", visit);
    if (visit === 1) location.href = "%OTHER%/signin?case=script";
    if (visit === 2) document.getElementById("login").style.display = "block";
    if (visit === 3) document.getElementById("form").style.display = "block";
    report("visit", visit);
  });
</script>""".replace("%OTHER%", OTHER_SITE))

SIGN_IN = page("", head="""
<script>
  addEventListener("load", () => {
    report("signin", { origin: location.origin, search: location.search })
      .finally(() => { location.href = "%APP%/chat"; });
  });
</script>""".replace("%APP%", APP_SITE))


def test_the_pages_own_navigations_to_another_site_stay_in_the_window(launch, server,
                                                                      display, home):
    opened = _stand_in_handler(home, ["http", "https"])
    server.serve("/chat", SIGN_IN_LESSON)
    server.serve("/signin", SIGN_IN)
    server.serve("/login", Redirect(f"{OTHER_SITE}/signin?case=redirect"))
    app = launch()
    window = launch.main_window(app)
    assert server.wait_for("signin") == {"origin": OTHER_SITE, "search": "?case=script"}

    assert server.wait_for("visit", count=2) == 2
    _focus(display, window)
    _click(display, window, 600, 400)  # the link to /login
    assert server.wait_for("signin", count=2) == {"origin": OTHER_SITE,
                                                  "search": "?case=redirect"}

    assert server.wait_for("visit", count=3) == 3
    _focus(display, window)
    _click(display, window, 600, 400)  # the form's button
    assert server.wait_for("signin", count=3) == {"origin": OTHER_SITE, "search": "?case=form"}
    assert server.wait_for("visit", count=4) == 4
    assert opened() == []
    assert _windows(display, app) == [window]


def _page_text(display, window):
    """The text of the page shown, as the user would copy it: Ctrl+A, Ctrl+C."""
    _focus(display, window)
    display.run("xdotool", "key", "--clearmodifiers", "ctrl+a")
    display.run("xdotool", "key", "--clearmodifiers", "ctrl+c")
    read = ("import gi; gi.require_version('Gdk', '3.0'); gi.require_version('Gtk', '3.0');"
            "from gi.repository import Gdk, Gtk;"
            "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '')")
    read = subprocess.run(["/usr/bin/python3", "-c", read], env=display.child_env(),
                          capture_output=True, text=True, timeout=30)
    return read.stdout


def test_another_sites_failure_page_names_it_and_alt_left_goes_back(launch, server, display):
    # Nothing else listens on the test's loopback: the other site fails.
    server.serve("/chat", page("", head="""
<script>
  addEventListener("pageshow", () => {
    report("lesson", history.length);
    if (!sessionStorage.getItem("left")) {
      sessionStorage.setItem("left", "1");
      setTimeout(() => { location.href = "http://127.0.0.1:9004/anmeldung"; }, 100);
    }
  });
</script>"""))
    app = launch()
    window = launch.main_window(app)
    server.wait_for("lesson")
    text = wait_until(lambda: (t := _page_text(display, window)) and "127.0.0.1" in t and t,
                      30, interval=1, what="the failure page naming the other site")
    assert "Không thể kết nối tới 127.0.0.1" in text
    assert "Không thể kết nối tới Kelvora" not in text

    _focus(display, window)
    display.run("xdotool", "key", "--clearmodifiers", "alt+Left")
    server.wait_for("lesson", count=2)
    assert app.running()


def test_kelvoras_own_offline_page_still_speaks_of_kelvora(launch, server, display):
    server.serve("/chat", page("", head="""
<script>addEventListener("load", () => report("lesson", 1));</script>"""))
    server.set_offline(True)
    app = launch()
    window = launch.main_window(app)
    wait_until(lambda: "Không thể kết nối tới Kelvora" in _page_text(display, window), 30,
               interval=1, what="Kelvora's offline page")
    server.set_offline(False)
    server.wait_for("lesson", timeout=40)


# p=1 leads on to p=2 once, so that both back and forward have somewhere to go; p=2
# keeps the first Alt+Left to itself.
HISTORY = page("<input id='field' style='position:fixed;inset:0;width:100%'>", head="""
<script>
  const where = new URLSearchParams(location.search).get("p") || "1";
  addEventListener("keydown", (e) => {
    if (e.key !== "ArrowLeft" || !e.altKey) return;
    const keep = where === "2" && !sessionStorage.getItem("kept");
    if (keep) {
      sessionStorage.setItem("kept", "1");
      e.preventDefault();
    }
    report(`alt-left@${where}`, keep);
  });
  addEventListener("pageshow", () => {
    report(`page${where}`, history.length);
    if (where === "1" && !sessionStorage.getItem("moved")) {
      sessionStorage.setItem("moved", "1");
      setTimeout(() => { location.href = "/chat?p=2"; }, 100);
    }
  });
</script>""")


def test_alt_left_and_alt_right_go_back_and_forward(launch, server, display):
    server.serve("/chat", HISTORY)
    app = launch()
    window = launch.main_window(app)
    server.wait_for("page2")
    _focus(display, window)
    # The page keeps the first press to itself: the second still reaches the second
    # page, and goes back.
    display.run("xdotool", "key", "--clearmodifiers", "alt+Left")
    assert server.wait_for("alt-left@2") is True
    display.run("xdotool", "key", "--clearmodifiers", "alt+Left")
    assert server.wait_for("alt-left@2", count=2) is False
    server.wait_for("page1", count=2)
    assert server.count("page2") == 1
    _focus(display, window)
    display.run("xdotool", "key", "--clearmodifiers", "alt+Right")
    server.wait_for("page2", count=2)
    assert server.count("page1") == 2
