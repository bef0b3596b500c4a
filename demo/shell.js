// Inside the desktop shell the lesson page shows the window's size and the
// desktop's appearance, kept current by the shell's window events, answers a
// system-wide shortcut, sends a reminder as a desktop notification, shows the last
// kelvora:// link and opens a menu built by the page.
(() => {
  const bridge = window.__BRIDGE_INTERNALS__;
  if (!bridge) return;
  const status = document.getElementById("shell-status");
  const size = document.getElementById("window-size");
  const theme = document.getElementById("window-theme");
  const lastLink = document.getElementById("last-link");
  const shortcutState = document.getElementById("shortcut-state");
  const remind = document.getElementById("remind");
  const lessonMenu = document.getElementById("lesson-menu");
  const menuChoice = document.getElementById("menu-choice");
  const themeNames = { light: "sáng", dark: "tối" };
  const stateNames = { Pressed: "đang nhấn", Released: "đã nhả" };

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

  // Shortcuts outlive a reload of the page, so a reloaded page lets go first.
  async function claimShortcut() {
    const shortcut = "CommandOrControl+Shift+K";
    await bridge.invoke("plugin:global-shortcut|unregister", { shortcuts: [shortcut] });
    const channel = bridge.transformCallback((delivered) => {
      if (!delivered.message) return;
      shortcutState.textContent = stateNames[delivered.message.state] || delivered.message.state;
    });
    await bridge.invoke("plugin:global-shortcut|register", {
      shortcuts: [shortcut],
      handler: `__CHANNEL__:${channel}`,
    });
  }

  remind.addEventListener("click", () => {
    bridge
      .invoke("plugin:notification|notify", {
        options: { title: "Kelvora", body: "Đến giờ ôn bài 3: Im Café rồi!" },
      })
      .catch((error) => console.error("reminder:", error));
  });
  // A native menu of the lessons; the chosen item's id comes back on a channel.
  const lessons = { "bai-3": "Bài 3: Im Café", "bai-2": "Bài 2: Sich vorstellen", "bai-1": "Bài 1: Begrüßungen" };
  let menu = null;
  async function buildMenu() {
    const chosen = `__CHANNEL__:${bridge.transformCallback((delivered) => {
      if (!("message" in delivered)) return;
      const id = delivered.message;
      menuChoice.textContent = lessons[id] || (id === "am-thanh" ? "đổi âm thanh" : id);
    })}`;
    const items = Object.entries(lessons).map(([id, text]) => ({ id, text, handler: chosen }));
    items.push({ item: "Separator" });
    items.push({ id: "am-thanh", text: "Âm thanh", checked: true, handler: chosen });
    return bridge.invoke("plugin:menu|new", { kind: "Menu", options: { items } });
  }
  lessonMenu.addEventListener("click", async () => {
    try {
      menu = menu || (await buildMenu());
      const box = lessonMenu.getBoundingClientRect();
      await bridge.invoke("plugin:menu|popup", {
        rid: menu[0],
        kind: "Menu",
        at: { Logical: { x: Math.round(box.left), y: Math.round(box.bottom) } },
      });
    } catch (error) {
      menuChoice.textContent = "không mở được";
      console.error("menu:", error);
    }
  });
  claimShortcut().catch((error) => {
    shortcutState.textContent = "không dùng được";
    console.error("shortcut:", error);
  });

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
