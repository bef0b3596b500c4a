"""The page's theme from the real settings portal: xdg-desktop-portal with its GTK
backend, both started on demand by the test's bus, reading GNOME's colour scheme
from a GSettings key file of the test's own, which the test changes as the
desktop's settings panel would."""

import pytest

from desktops import need
from harness import PrivateBus, page
from test_window_events import LISTEN

pytestmark = [pytest.mark.desktop, pytest.mark.desktop_portal]

PROBE_KEY = "probe-key-0123456789"

THEME = page("", LISTEN + """
<script>
  const theme = () => bridge.invoke("plugin:probe|theme");
  addEventListener("DOMContentLoaded", async () => {
    await listenAs("bridge://theme-changed", { kind: "Window", label: "main" },
                   async (e) => report("theme-changed", { payload: e.payload, app: await theme() }));
    while (await theme() !== "dark") await new Promise((resolve) => setTimeout(resolve, 50));
    report("initial", await theme());
  });
</script>""")


def test_the_real_portal_gives_the_theme_and_its_changes(launch, probe_binary, server, display,
                                                         tmp_path):
    need("/usr/libexec/xdg-desktop-portal")
    need("/usr/libexec/xdg-desktop-portal-gtk")
    config = tmp_path / "desktop-config"
    keyfile = config / "glib-2.0/settings/keyfile"
    keyfile.parent.mkdir(parents=True)

    def scheme(value):
        keyfile.write_text(f"[org/gnome/desktop/interface]\ncolor-scheme='{value}'\n")
    scheme("prefer-dark")
    # The portal and its backend inherit the bus daemon's environment.
    bus = PrivateBus(tmp_path / "bus", services=["org.freedesktop.portal.Desktop.service",
                                                  "org.freedesktop.impl.portal.desktop.gtk.service"],
                     env={"DISPLAY": display.name, "XDG_CURRENT_DESKTOP": "GNOME",
                          "GSETTINGS_BACKEND": "keyfile", "XDG_CONFIG_HOME": str(config),
                          "HOME": str(tmp_path)})
    try:
        server.serve("/chat", THEME)
        app = launch(probe_binary, {"KELVORA_PROBE_INVOKE_KEY": PROBE_KEY,
                                    "DBUS_SESSION_BUS_ADDRESS": bus.address})
        assert server.wait_for("initial", timeout=40) == "dark"
        scheme("default")  # no preference: GtkSettings decides, light here
        assert server.wait_for("theme-changed") == {"payload": "light", "app": "light"}
        scheme("prefer-dark")
        assert server.wait_for("theme-changed", count=2) == {"payload": "dark", "app": "dark"}
        assert app.running()
    finally:
        bus.close()
