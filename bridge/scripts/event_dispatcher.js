// Delivers one event from the shell to the page listeners it names. The listener
// table is created by the first `listen`; until then there is nobody to call.
(function () {
  const listenersObjectName = __TEMPLATE_listeners_object_name__;

  function dispatch(eventData, ids) {
    const table = window[listenersObjectName];
    const listeners = (table && table[eventData.event]) || {};
    for (const id of ids) {
      const listener = Object.hasOwn(listeners, id) ? listeners[id] : undefined;
      if (listener) {
        // The same object serves every id: a callback that keeps it sees the last id.
        eventData.id = id;
        window.__BRIDGE_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  }

  Object.defineProperty(window, __TEMPLATE_listeners_function_name__, { value: dispatch });
})();
