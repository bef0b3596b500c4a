// Keeps one listener of the page under its id, in the table the dispatcher reads.
// The shell runs it for every `listen` and keeps the subscription only once it ran.
(function () {
  const tableName = __TEMPLATE_listeners_object_name__;
  if (!Object.hasOwn(window, tableName)) {
    Object.defineProperty(window, tableName, { value: Object.create(null) });
  }
  const table = window[tableName];
  // The event name passed the shell's character rule, so it cannot end the quotes.
  const event = '__RAW_event__';
  if (!Object.hasOwn(table, event)) {
    Object.defineProperty(table, event, { value: Object.create(null) });
  }
  Object.defineProperty(table[event], __TEMPLATE_id__, {
    value: { target: __TEMPLATE_target__, handlerId: __TEMPLATE_handler__ },
    configurable: true,
  });
})();
