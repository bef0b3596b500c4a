"""Deep links: addresses of the kelvora scheme handed to the program, by a second
start or a first one, reach the page as an event and stay current; anything else
handed over is no deep link."""

import os
import subprocess
from pathlib import Path

from harness import page, wait_until

# The page reports what `get_current` answers once loaded, then every event with
# what `get_current` answers inside the listener.
LISTENER = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  let events = 0;
  const handler = internals.transformCallback(async (event) => {
    const current = await internals.invoke("plugin:deep-link|get_current");
    events += 1;
    report(`event${events}`, { payload: event.payload, current });
  });
  internals.invoke("plugin:event|listen",
                   { event: "deep-link://new-url", target: { kind: "Any" }, handler })
    .then(() => internals.invoke("plugin:deep-link|get_current"))
    .then((current) => report("ready", current), (error) => report("ready", String(error)));
</script>""")


def _start_listening(launch, server, args=()):
    server.serve("/chat", LISTENER)
    app = launch(args=args)
    window = launch.main_window(app)
    return app, window, server.wait_for("ready")


def test_second_starts_hand_links_to_the_running_page(launch, server, display):
    app, _, current = _start_listening(launch, server)
    assert current is None

    tricky = 'kelvora://lesson/3?q="Đức"&x=\\\'</script><script>report("pwned",1)</script>'
    cases = [
        # (arguments of the second start, the event's payload)
        ([tricky], ['kelvora://lesson/3?q=%22%C4%90%E1%BB%A9c%22&x=\\\'%3C/script%3E%3Cscript%3E'
                    'report(%22pwned%22,1)%3C/script%3E']),
        (["KELVORA://Lesson/Ä"], ["kelvora://Lesson/%C3%84"]),
        (["kelvora://a", "https://example.com/", "kelvora://b"], ["kelvora://a", "kelvora://b"]),
        (["kelvora://[::1", "kelvora:ok"], ["kelvora:ok"]),
        (["kelvora://[::1"], []),
    ]
    for number, (args, expected) in enumerate(cases, start=1):
        second = launch(args=args)
        assert second.wait_exit(20) == 0, args
        got = server.wait_for(f"event{number}")
        assert got == {"payload": expected, "current": expected}, args
    assert server.count("pwned") == 0
    assert app.running()


def test_what_is_not_a_deep_link_sends_no_event(launch, server, display):
    app, window, _ = _start_listening(launch, server)
    huge = "kelvora://x/" + "a" * (40 * 1024)
    not_utf8_free = ["https://example.com/", "/tmp/some file", "mailto:x@example.com", huge,
                     "--help", "--gapplication-service"]
    display.run("xdotool", "windowminimize", "--sync", window)
    for args in ([a] for a in not_utf8_free):
        second = launch(args=args)
        assert second.wait_exit(20) == 0, args[0][:40]
    # A plain second start still brings the window back.
    wait_until(lambda: "Normal" in display.xprop(window, "WM_STATE"), 10,
               what="the window to come back")
    # The next real link is the first event the page sees.
    assert launch(args=["kelvora://after"]).wait_exit(20) == 0
    assert server.wait_for("event1") == {"payload": ["kelvora://after"],
                                         "current": ["kelvora://after"]}
    assert server.count("event2") == 0
    assert app.running()


def test_a_first_start_with_a_link_keeps_it_current(launch, server, display):
    _, _, current = _start_listening(launch, server, args=["kelvora://start/1", "kelvora://start/2"])
    assert current == ["kelvora://start/1", "kelvora://start/2"]


def test_the_other_deep_link_commands_are_refused(launch, server, display):
    server.serve("/chat", page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ error: String(e) }));
  (async () => {
    const out = {};
    for (const name of ["register", "unregister", "is_registered", "nothing"]) {
      out[name] = await settle(internals.invoke(`plugin:deep-link|${name}`, { protocol: "kelvora" }));
    }
    report("answers", out);
  })();
</script>"""))
    launch.main_window(launch())
    answers = server.wait_for("answers")
    for name in ("register", "unregister", "is_registered"):
        assert answers[name] == {"error": f"Command plugin:deep-link|{name} not allowed by ACL"}
    assert answers["nothing"] == {"error": "Command plugin:deep-link|nothing not allowed by ACL"}


def test_gio_open_reaches_the_page_through_the_installed_entry(launch, server, display, binary,
                                                                 home):
    # `cmake --install` into the test's own XDG_DATA_HOME (home/.local/share), as a
    # user would install into ~/.local; the entry's `Exec=kelvora %u` finds the
    # program on PATH.
    prefix = home / ".local"
    subprocess.run(["cmake", "--install", str(Path(binary).parent), "--prefix", str(prefix)],
                   check=True, capture_output=True)
    assert "x-scheme-handler/kelvora=app.kelvora.desktop.desktop;" in \
        (prefix / "share/applications/mimeinfo.cache").read_text()
    app, _, _ = _start_listening(launch, server)
    env = {**launch.env(), "PATH": f"{prefix / 'bin'}:{os.environ['PATH']}"}
    for number, link in enumerate(["kelvora://from/gio?x=1", "KELVORA://Upper"], start=1):
        subprocess.run(["gio", "open", link], env=env, check=True, timeout=60)
        expected = [link.replace("KELVORA", "kelvora")]
        assert server.wait_for(f"event{number}") == {"payload": expected, "current": expected}
    assert app.running()
