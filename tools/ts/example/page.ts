// A small chat-page script written against the page API declarations; it is only
// type-checked, so that a declaration that no longer fits real use fails the build.
import type { ChannelMessage, EventMessage, ShellEvents, ShortcutEvent } from "../../../docs/page-api";

const bridge = window.__BRIDGE_INTERNALS__;

function channel<T>(onMessage: (value: T) => void): `__CHANNEL__:${number}` {
  const id = bridge.transformCallback<ChannelMessage<T>>((data) => {
    if ("message" in data) onMessage(data.message);
  });
  return `__CHANNEL__:${id}`;
}

async function listen<E extends keyof ShellEvents>(
  event: E,
  handler: (payload: ShellEvents[E]) => void,
): Promise<() => Promise<null>> {
  const callback = bridge.transformCallback<EventMessage<ShellEvents[E]>>((message) =>
    handler(message.payload),
  );
  const eventId = await bridge.invoke("plugin:event|listen", {
    event,
    target: { kind: "Window", label: bridge.metadata.currentWindow.label },
    handler: callback,
  });
  return () => bridge.invoke("plugin:event|unlisten", { event, eventId });
}

export async function start(): Promise<void> {
  const version: string = await bridge.invoke("plugin:app|version");
  const folder: string = await bridge.invoke("plugin:path|resolve_directory", {
    directory: 7, // the download folder
    path: "kelvora",
  });
  console.log(`Kelvora ${version}, downloads in ${folder}`);

  const stopTheme = await listen("bridge://theme-changed", (theme) => {
    document.documentElement.dataset.theme = theme;
  });
  await listen("deep-link://new-url", (links) => links.forEach((link) => console.log(link)));
  const links = await bridge.invoke("plugin:deep-link|get_current");
  if (links !== null) console.log(links.length);

  const [menu] = await bridge.invoke("plugin:menu|new", {
    kind: "Menu",
    options: { items: [{ id: "lesson", text: "&Bài học", accelerator: "CmdOrCtrl+L" }] },
    handler: channel<string>((id) => console.log(`menu item ${id}`)),
  });
  const items = await bridge.invoke("plugin:menu|items", { rid: menu, kind: "Menu" });
  for (const [rid, id, kind] of items) console.log(rid, id, kind);

  await bridge.invoke("plugin:global-shortcut|register", {
    shortcuts: ["CmdOrCtrl+Shift+K"],
    handler: channel<ShortcutEvent>((press) => console.log(press.shortcut, press.state)),
  });
  await bridge.invoke("plugin:notification|notify", {
    options: {
      id: 1,
      title: "Kelvora",
      body: "Đến giờ học tiếng Đức",
      schedule: { at: { date: new Date(Date.now() + 60_000).toISOString() } },
    },
  });

  const size = await bridge.invoke("plugin:window|inner_size");
  console.log(size.width * size.height);
  await stopTheme();

  // A refused command still type-checks, and its promise never resolves to a value.
  await bridge.invoke("plugin:window|set_title", { title: "x" }).catch((error: unknown) => error);
}
