// Types of the page API that Kelvora Desktop puts into every page: the API object
// `window.__BRIDGE_INTERNALS__`, the commands with their arguments and answers, the
// channels and the events the shell emits. docs/page-api.md describes each command;
// scripts/docs.sh checks that every command of the shell is named here.

export type Rid = number;
/** A callback id from `transformCallback`, passed to a command as a channel. */
export type ChannelRef = `__CHANNEL__:${number}`;

export interface Position {
  x: number;
  y: number;
}
export interface Size {
  width: number;
  height: number;
}
export interface Monitor {
  name: string | null;
  size: Size;
  position: Position;
  workArea: { position: Position; size: Size };
  scaleFactor: number;
}
export type Theme = "light" | "dark";

export type ItemKind = "Menu" | "MenuItem" | "Predefined" | "Submenu" | "Check" | "Icon";
/** `[rid, id, kind]` of a menu item. */
export type ItemTriple = [Rid, string, ItemKind];
/** `[rid, kind]`: how a command names a menu or item. */
export type ItemRef = [Rid, ItemKind];

export interface MenuItemOptions {
  id?: string;
  text?: string;
  enabled?: boolean;
  checked?: boolean;
  accelerator?: string | null;
  icon?: Rid | null;
  item?: unknown;
  items?: Array<ItemRef | MenuItemOptions>;
}

export type EventTargetSpec =
  | { kind: "Any" }
  | { kind: "App" }
  | { kind: "AnyLabel" | "Window" | "Webview" | "WebviewWindow"; label: string };

export type Schedule =
  | { at: { date: string; repeating?: boolean; allowWhileIdle?: boolean } }
  | { interval: { interval: ScheduleInterval; allowWhileIdle?: boolean } }
  | {
      every: {
        interval: "year" | "month" | "twoweeks" | "week" | "day" | "hour" | "minute" | "second";
        count: number;
        allowWhileIdle?: boolean;
      };
    };
export interface ScheduleInterval {
  year?: number;
  month?: number;
  day?: number;
  weekday?: number;
  hour?: number;
  minute?: number;
  second?: number;
}

export interface NotificationOptions {
  id: number;
  title?: string;
  body?: string;
  schedule?: Schedule;
  largeBody?: string;
  summary?: string;
  channelId?: string;
  actionTypeId?: string;
  group?: string;
  groupSummary?: boolean;
  sound?: string;
  inboxLines?: string[];
  icon?: string;
  largeIcon?: string;
  iconColor?: string;
  attachments?: Array<{ id: string; url: string }>;
  extra?: Record<string, unknown>;
  ongoing?: boolean;
  autoCancel?: boolean;
  silent?: boolean;
}

export interface TrayOptions {
  id?: string;
  tooltip?: string;
  title?: string;
  tempDirPath?: string;
  icon?: Rid | null;
  menu?: ItemRef | null;
  iconAsTemplate?: boolean;
  menuOnLeftClick?: boolean;
  showMenuOnLeftClick?: boolean;
}

type None = Record<string, never>;
type Labelled = { label?: string | null };
type Addressed = { rid: Rid; kind: ItemKind };
type Cmd<A, R> = { args: A; answer: R };

/** The commands the shell serves, by full name. */
export interface Commands {
  "plugin:app|version": Cmd<None, string>;
  "plugin:app|name": Cmd<None, string>;
  "plugin:app|identifier": Cmd<None, string>;
  "plugin:app|bundle_type": Cmd<None, string>;
  "plugin:app|bridge_version": Cmd<None, string>;

  "plugin:event|listen": Cmd<{ event: string; target: EventTargetSpec; handler: number }, number>;
  "plugin:event|unlisten": Cmd<{ event: string; eventId: number }, null>;
  "plugin:event|emit": Cmd<{ event: string; payload?: unknown }, null>;
  "plugin:event|emit_to": Cmd<{ target: EventTargetSpec; event: string; payload?: unknown }, null>;

  "plugin:image|new": Cmd<{ rgba: number[] | Uint8Array; width: number; height: number }, Rid>;
  "plugin:image|rgba": Cmd<{ rid: Rid }, ArrayBuffer>;
  "plugin:image|size": Cmd<{ rid: Rid }, Size>;

  "plugin:menu|new": Cmd<
    { kind: ItemKind; options?: MenuItemOptions | null; handler?: ChannelRef | null },
    [Rid, string]
  >;
  "plugin:menu|create_default": Cmd<None, [Rid, string]>;
  "plugin:menu|append": Cmd<Addressed & { items: unknown }, null>;
  "plugin:menu|prepend": Cmd<Addressed & { items: unknown }, null>;
  "plugin:menu|insert": Cmd<Addressed & { items: unknown; position: number }, null>;
  "plugin:menu|remove": Cmd<Addressed & { item: ItemRef }, null>;
  "plugin:menu|remove_at": Cmd<Addressed & { position: number }, ItemTriple | null>;
  "plugin:menu|items": Cmd<Addressed, ItemTriple[]>;
  "plugin:menu|get": Cmd<Addressed & { id: string }, ItemTriple | null>;
  "plugin:menu|popup": Cmd<
    Addressed & { window?: string | null; at?: { Logical: Position } | { Physical: Position } | null },
    null
  >;
  "plugin:menu|set_as_app_menu": Cmd<Addressed, [Rid, string]>;
  "plugin:menu|set_as_window_menu": Cmd<Addressed & { window?: string | null }, [Rid, string] | null>;
  "plugin:menu|set_as_windows_menu_for_nsapp": Cmd<Addressed, null>;
  "plugin:menu|set_as_help_menu_for_nsapp": Cmd<Addressed, null>;
  "plugin:menu|text": Cmd<Addressed, string>;
  "plugin:menu|is_enabled": Cmd<Addressed, boolean>;
  "plugin:menu|is_checked": Cmd<Addressed, boolean>;
  "plugin:menu|set_text": Cmd<Addressed & { text: string }, null>;
  "plugin:menu|set_enabled": Cmd<Addressed & { enabled: boolean }, null>;
  "plugin:menu|set_checked": Cmd<Addressed & { checked: boolean }, null>;
  "plugin:menu|set_accelerator": Cmd<Addressed & { accelerator: string | null }, null>;
  "plugin:menu|set_icon": Cmd<Addressed & { icon: Rid | null }, null>;

  "plugin:path|resolve_directory": Cmd<{ directory: number; path?: string | null }, string>;
  "plugin:path|resolve": Cmd<{ paths: string[] }, string>;
  "plugin:path|normalize": Cmd<{ path: string }, string>;
  "plugin:path|join": Cmd<{ paths: string[] }, string>;
  "plugin:path|dirname": Cmd<{ path: string }, string>;
  "plugin:path|extname": Cmd<{ path: string }, string>;
  "plugin:path|basename": Cmd<{ path: string; ext?: string | null }, string>;
  "plugin:path|is_absolute": Cmd<{ path: string }, boolean>;

  "plugin:resources|close": Cmd<{ rid: Rid }, null>;

  "plugin:tray|new": Cmd<{ options?: TrayOptions | null; handler?: ChannelRef | null }, [Rid, string]>;
  "plugin:tray|get_by_id": Cmd<{ id: string }, Rid | null>;
  "plugin:tray|remove_by_id": Cmd<{ id: string }, null>;
  "plugin:tray|set_icon": Cmd<{ rid: Rid; icon: Rid | null }, null>;
  "plugin:tray|set_menu": Cmd<{ rid: Rid; menu: ItemRef | null }, null>;
  "plugin:tray|set_tooltip": Cmd<{ rid: Rid; tooltip: string | null }, null>;
  "plugin:tray|set_title": Cmd<{ rid: Rid; title: string | null }, null>;
  "plugin:tray|set_temp_dir_path": Cmd<{ rid: Rid; path: string | null }, null>;
  "plugin:tray|set_visible": Cmd<{ rid: Rid; visible: boolean }, null>;
  "plugin:tray|set_icon_as_template": Cmd<{ rid: Rid; asTemplate: boolean }, null>;
  "plugin:tray|set_show_menu_on_left_click": Cmd<{ rid: Rid; onLeft: boolean }, null>;

  "plugin:webview|get_all_webviews": Cmd<None, Array<{ window_label: string; label: string }>>;
  "plugin:webview|webview_position": Cmd<Labelled, Position>;
  "plugin:webview|webview_size": Cmd<Labelled, Size>;

  "plugin:window|get_all_windows": Cmd<None, string[]>;
  "plugin:window|scale_factor": Cmd<Labelled, number>;
  "plugin:window|inner_position": Cmd<Labelled, Position>;
  "plugin:window|outer_position": Cmd<Labelled, Position>;
  "plugin:window|inner_size": Cmd<Labelled, Size>;
  "plugin:window|outer_size": Cmd<Labelled, Size>;
  "plugin:window|is_fullscreen": Cmd<Labelled, boolean>;
  "plugin:window|is_minimized": Cmd<Labelled, boolean>;
  "plugin:window|is_maximized": Cmd<Labelled, boolean>;
  "plugin:window|is_focused": Cmd<Labelled, boolean>;
  "plugin:window|is_decorated": Cmd<Labelled, boolean>;
  "plugin:window|is_resizable": Cmd<Labelled, boolean>;
  "plugin:window|is_maximizable": Cmd<Labelled, boolean>;
  "plugin:window|is_minimizable": Cmd<Labelled, boolean>;
  "plugin:window|is_closable": Cmd<Labelled, boolean>;
  "plugin:window|is_visible": Cmd<Labelled, boolean>;
  "plugin:window|is_enabled": Cmd<Labelled, boolean>;
  "plugin:window|is_always_on_top": Cmd<Labelled, boolean>;
  "plugin:window|title": Cmd<Labelled, string>;
  "plugin:window|current_monitor": Cmd<Labelled, Monitor | null>;
  "plugin:window|primary_monitor": Cmd<Labelled, Monitor | null>;
  "plugin:window|available_monitors": Cmd<Labelled, Monitor[]>;
  "plugin:window|monitor_from_point": Cmd<Labelled & { x: number; y: number }, Monitor | null>;
  "plugin:window|cursor_position": Cmd<Labelled, Position>;
  "plugin:window|theme": Cmd<Labelled, Theme>;
  "plugin:window|internal_toggle_maximize": Cmd<Labelled, null>;

  "plugin:notification|notify": Cmd<{ options: NotificationOptions }, null>;
  "plugin:notification|request_permission": Cmd<None, "granted">;
  "plugin:notification|is_permission_granted": Cmd<None, true>;

  "plugin:deep-link|get_current": Cmd<None, string[] | null>;

  "plugin:global-shortcut|register": Cmd<{ shortcuts: string[]; handler: ChannelRef }, null>;
  "plugin:global-shortcut|unregister": Cmd<{ shortcuts: string[] }, null>;
  "plugin:global-shortcut|is_registered": Cmd<{ shortcut: string }, boolean>;
}

/** Commands the shell knows but always refuses to this application's pages. */
export type RefusedCommand =
  | "plugin:app|app_hide"
  | "plugin:app|register_listener"
  | "plugin:app|remove_listener"
  | "plugin:app|app_show"
  | "plugin:app|default_window_icon"
  | "plugin:app|fetch_data_store_identifiers"
  | "plugin:app|remove_data_store"
  | "plugin:app|set_app_theme"
  | "plugin:app|set_dock_visibility"
  | "plugin:deep-link|register"
  | "plugin:deep-link|unregister"
  | "plugin:deep-link|is_registered"
  | "plugin:global-shortcut|register_all"
  | "plugin:global-shortcut|unregister_all"
  | "plugin:image|from_bytes"
  | "plugin:image|from_path"
  | "plugin:log|log"
  | "plugin:notification|batch"
  | "plugin:notification|cancel"
  | "plugin:notification|check_permissions"
  | "plugin:notification|create_channel"
  | "plugin:notification|delete_channel"
  | "plugin:notification|get_active"
  | "plugin:notification|get_pending"
  | "plugin:notification|list_channels"
  | "plugin:notification|permission_state"
  | "plugin:notification|register_action_types"
  | "plugin:notification|register_listener"
  | "plugin:notification|remove_active"
  | "plugin:notification|show"
  | "plugin:updater|check"
  | "plugin:updater|download"
  | "plugin:updater|download_and_install"
  | "plugin:updater|install"
  | "plugin:webview|internal_toggle_devtools"
  | "plugin:webview|clear_all_browsing_data"
  | "plugin:webview|create_webview"
  | "plugin:webview|create_webview_window"
  | "plugin:webview|print"
  | "plugin:webview|reparent"
  | "plugin:webview|set_webview_auto_resize"
  | "plugin:webview|set_webview_background_color"
  | "plugin:webview|set_webview_focus"
  | "plugin:webview|set_webview_position"
  | "plugin:webview|set_webview_size"
  | "plugin:webview|set_webview_zoom"
  | "plugin:webview|webview_close"
  | "plugin:webview|webview_hide"
  | "plugin:webview|webview_show"
  | "plugin:window|center"
  | "plugin:window|close"
  | "plugin:window|create"
  | "plugin:window|destroy"
  | "plugin:window|hide"
  | "plugin:window|maximize"
  | "plugin:window|minimize"
  | "plugin:window|request_user_attention"
  | "plugin:window|set_always_on_bottom"
  | "plugin:window|set_always_on_top"
  | "plugin:window|set_background_color"
  | "plugin:window|set_badge_count"
  | "plugin:window|set_badge_label"
  | "plugin:window|set_closable"
  | "plugin:window|set_content_protected"
  | "plugin:window|set_cursor_grab"
  | "plugin:window|set_cursor_icon"
  | "plugin:window|set_cursor_position"
  | "plugin:window|set_cursor_visible"
  | "plugin:window|set_decorations"
  | "plugin:window|set_effects"
  | "plugin:window|set_enabled"
  | "plugin:window|set_focus"
  | "plugin:window|set_focusable"
  | "plugin:window|set_fullscreen"
  | "plugin:window|set_icon"
  | "plugin:window|set_ignore_cursor_events"
  | "plugin:window|set_max_size"
  | "plugin:window|set_maximizable"
  | "plugin:window|set_min_size"
  | "plugin:window|set_minimizable"
  | "plugin:window|set_position"
  | "plugin:window|set_progress_bar"
  | "plugin:window|set_resizable"
  | "plugin:window|set_shadow"
  | "plugin:window|set_simple_fullscreen"
  | "plugin:window|set_size"
  | "plugin:window|set_size_constraints"
  | "plugin:window|set_skip_taskbar"
  | "plugin:window|set_theme"
  | "plugin:window|set_title"
  | "plugin:window|set_title_bar_style"
  | "plugin:window|set_visible_on_all_workspaces"
  | "plugin:window|show"
  | "plugin:window|start_dragging"
  | "plugin:window|start_resize_dragging"
  | "plugin:window|toggle_maximize"
  | "plugin:window|unmaximize"
  | "plugin:window|unminimize"
  | "plugin:window|set_overlay_icon";

/** What a channel's callback receives. */
export type ChannelMessage<T> = { message: T; index: number } | { end: true; index: number };

export interface TrayIconEvent {
  type: "Click" | "DoubleClick" | "Enter" | "Move" | "Leave";
  id: string;
  position: Position;
  rect: { position: { Physical: Position }; size: { Physical: Size } };
  button?: "Left" | "Right" | "Middle";
  buttonState?: "Up" | "Down";
}
export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: "Pressed" | "Released";
}

/** The events the shell emits, with their payloads. */
export interface ShellEvents {
  "bridge://window-created": { label: string };
  "bridge://webview-created": { label: string };
  "bridge://resize": Size;
  "bridge://move": Position;
  "bridge://close-requested": null;
  "bridge://destroyed": null;
  "bridge://focus": null;
  "bridge://blur": null;
  "bridge://scale-change": { scaleFactor: number; size: Size };
  "bridge://theme-changed": Theme;
  "bridge://drag-enter": { paths: string[]; position: Position };
  "bridge://drag-over": { position: Position };
  "bridge://drag-drop": { paths: string[]; position: Position };
  "bridge://drag-leave": null;
  "deep-link://new-url": string[];
}

/** What a `plugin:event|listen` handler receives. */
export interface EventMessage<T> {
  event: string;
  id: number;
  payload: T;
}

export interface InvokeOptions {
  headers?: Record<string, string> | Headers | Array<[string, string]>;
}

export interface BridgeInternals {
  invoke<C extends keyof Commands>(
    cmd: C,
    payload?: Commands[C]["args"],
    options?: InvokeOptions,
  ): Promise<Commands[C]["answer"]>;
  invoke(cmd: RefusedCommand, payload?: object, options?: InvokeOptions): Promise<never>;
  transformCallback<T = unknown>(callback?: (data: T) => unknown, once?: boolean): number;
  unregisterCallback(id: number): void;
  runCallback(id: number, data: unknown): unknown;
  convertFileSrc(filePath: string, protocol?: string): string;
  readonly metadata: {
    readonly currentWindow: { readonly label: string };
    readonly currentWebview: { readonly label: string };
  };
  readonly plugins: { readonly path: { readonly sep: string; readonly delimiter: string } };
}

declare global {
  interface Window {
    readonly __BRIDGE_INTERNALS__: BridgeInternals;
    readonly isBridge: true;
  }
}
