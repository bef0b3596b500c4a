// Tells the page which window and web view it lives in. The labels are written in as
// JSON string literals.
Object.defineProperty(window.__BRIDGE_INTERNALS__, 'metadata', {
  value: {
    currentWindow: { label: __RAW_window_label__ },
    currentWebview: { label: __RAW_webview_label__ },
  },
});
