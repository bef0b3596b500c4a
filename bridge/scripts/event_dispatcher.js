// Delivers one event from the shell to the page listeners it names. The listener
// table is created by the first `listen`; until then there is nobody to call.
(function () {
  const listenersObjectName = __TEMPLATE_listeners_object_name__;

  function deliver(eventData, ids) {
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

  function failureText(failure) {
    try {
      return String(failure);
    } catch {
      return 'an event listener threw';
    }
  }

  // `answer` names the callbacks of the emitting page's own `emit`, whose answer the
  // shell sends right after this script: a listener that throws makes that answer
  // the failure instead of a success, without waiting for this script to finish.
  function dispatch(eventData, ids, answer) {
    if (answer === undefined) {
      deliver(eventData, ids);
      return;
    }
    try {
      deliver(eventData, ids);
    } catch (failure) {
      const internals = window.__BRIDGE_INTERNALS__;
      const success = answer[0];
      const error = answer[1];
      if (!internals.callbacks.has(success)) throw failure;
      const text = failureText(failure);
      internals.callbacks.set(success, () => {
        internals.unregisterCallback(success);
        internals.runCallback(error, text);
      });
    }
  }

  Object.defineProperty(window, __TEMPLATE_listeners_function_name__, { value: dispatch });
})();
