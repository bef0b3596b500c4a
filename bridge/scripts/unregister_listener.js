// Drops the page callback of one event listener; the listener record itself stays in
// the table, and the shell forgets the subscription through its own command.
(event, eventId) => {
  const table = window[__TEMPLATE_listeners_object_name__];
  const listeners = table && table[event];
  const listener = listeners && listeners[eventId];
  if (listener) {
    window.__BRIDGE_INTERNALS__.unregisterCallback(listener.handlerId);
  }
}
