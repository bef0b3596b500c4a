// Inside the desktop shell the lesson page shows the window's size and the
// desktop's appearance, kept current by the shell's window events.
(() => {
  const bridge = window.__BRIDGE_INTERNALS__;
  if (!bridge) return;
  const status = document.getElementById("shell-status");
  const size = document.getElementById("window-size");
  const theme = document.getElementById("window-theme");
  const lastLink = document.getElementById("last-link");
  const themeNames = { light: "sáng", dark: "tối" };

  function showSize(value) {
    size.textContent = `${value.width} × ${value.height} px`;
  }
  function showTheme(value) {
    theme.textContent = themeNames[value] || value;
    document.documentElement.dataset.theme = value;
  }
  function showLinks(links) {
    if (links && links.length) lastLink.textContent = links[links.length - 1];
  }
  function listen(event, handler, target = { kind: "Window", label: "main" }) {
    return bridge.invoke("plugin:event|listen", {
      event,
      target,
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
    listen("deep-link://new-url", showLinks, { kind: "Any" }),
    bridge.invoke("plugin:deep-link|get_current").then(showLinks),
  ]).catch((error) => {
    size.textContent = theme.textContent = lastLink.textContent = "không đọc được";
    console.error("shell status:", error);
  });
})();
