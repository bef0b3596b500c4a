// Inside the desktop shell the lesson page shows the window's size and the
// desktop's appearance, kept current by the shell's window events.
(() => {
  const bridge = window.__BRIDGE_INTERNALS__;
  if (!bridge) return;
  const status = document.getElementById("shell-status");
  const size = document.getElementById("window-size");
  const theme = document.getElementById("window-theme");
  const themeNames = { light: "sáng", dark: "tối" };

  function showSize(value) {
    size.textContent = `${value.width} × ${value.height} px`;
  }
  function showTheme(value) {
    theme.textContent = themeNames[value] || value;
    document.documentElement.dataset.theme = value;
  }
  function listen(event, handler) {
    return bridge.invoke("plugin:event|listen", {
      event,
      target: { kind: "Window", label: "main" },
      handler: bridge.transformCallback((delivered) => handler(delivered.payload)),
    });
  }

  status.hidden = false;
  Promise.all([
    bridge.invoke("plugin:window|inner_size").then(showSize),
    bridge.invoke("plugin:window|theme").then(showTheme),
    listen("bridge://resize", showSize),
    listen("bridge://scale-change", (payload) => showSize(payload.size)),
    listen("bridge://theme-changed", showTheme),
  ]).catch((error) => {
    size.textContent = theme.textContent = "không đọc được";
    console.error("shell status:", error);
  });
})();
