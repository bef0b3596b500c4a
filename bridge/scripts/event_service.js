// Used by the page's event library when it stops listening.
Object.defineProperty(window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__', {
  value: { unregisterListener: __RAW_unregister_listener_function__ },
});
