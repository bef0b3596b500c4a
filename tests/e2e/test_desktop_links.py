"""Links opened the way the desktop opens them: `gio open` and `xdg-open` find the
program through its desktop entry, installed in the test's own XDG_DATA_HOME and
named the scheme's handler in its mimeapps.list. The first link starts the
program with it, the next one is handed to the running page."""

import os
import signal
import subprocess
from pathlib import Path

import pytest

from desktops import need
from harness import end_process, page, wait_until

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_links]

ENTRY = Path(__file__).resolve().parent.parent.parent / "packaging/app.kelvora.desktop.desktop"

LISTENER = page("""
<script>
  const internals = window.__BRIDGE_INTERNALS__;
  let events = 0;
  const handler = internals.transformCallback(async (event) => {
    events += 1;
    report(`event${events}`, event.payload);
  });
  internals.invoke("plugin:event|listen",
                   { event: "deep-link://new-url", target: { kind: "Any" }, handler })
    .then(() => internals.invoke("plugin:deep-link|get_current"))
    .then((current) => report("ready", current), (error) => report("ready", String(error)));
</script>""")


def install_entry(home, binary):
    """The package's desktop entry with the built program in its Exec line."""
    applications = home / ".local/share/applications"
    applications.mkdir(parents=True, exist_ok=True)
    text = ENTRY.read_text()
    assert "\nExec=kelvora %u\n" in text
    (applications / ENTRY.name).write_text(text.replace("\nExec=kelvora ", f"\nExec={binary} "))
    (home / ".config/mimeapps.list").write_text(
        f"[Default Applications]\nx-scheme-handler/kelvora={ENTRY.name}\n")


@pytest.mark.parametrize("first, second", [("gio", "xdg-open"), ("xdg-open", "gio")])
def test_links_open_through_the_desktop_entry(first, second, launch, server, display, home,
                                              binary):
    commands = {"gio": [need("gio"), "open"], "xdg-open": [need("xdg-open")]}
    install_entry(home, binary)
    env = launch.env()
    server.serve("/chat", LISTENER)
    pid = None
    # Where no desktop is named, xdg-open runs the program itself and waits for it.
    opener = subprocess.Popen([*commands[first], "kelvora://lesson/7"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert server.wait_for("ready", timeout=40) == ["kelvora://lesson/7"]
        window = wait_until(lambda: display.run("xdotool", "search", "--onlyvisible", "--name",
                                                "Kelvora", check=False).stdout.split(), 30,
                            what="the started program's window")[0]
        pid = int(display.run("xdotool", "getwindowpid", window).stdout)
        assert Path(f"/proc/{pid}/exe").resolve() == Path(binary)

        subprocess.run([*commands[second], "kelvora://lesson/8?tu=Đức"], env=env, timeout=30,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert server.wait_for("event1") == ["kelvora://lesson/8?tu=%C4%90%E1%BB%A9c"]
        os.kill(pid, 0)  # the first run lives on
    finally:
        if pid is not None:
            os.kill(pid, signal.SIGTERM)
            wait_until(lambda: not Path(f"/proc/{pid}").exists() or
                       Path(f"/proc/{pid}/stat").read_text().split(") ")[1].startswith("Z"),
                       20, what="the program to end")
        end_process(opener)  # and a program it started that the test never saw
