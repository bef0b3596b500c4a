// Marks the document as running inside the desktop shell and creates the page API
// object that every later start-up script extends.
Object.defineProperty(window, 'isBridge', { value: true });

if (!window.__BRIDGE_INTERNALS__) {
  // `plugins` stays an ordinary property holding an ordinary object: services add
  // their own members to it.
  Object.defineProperty(window, '__BRIDGE_INTERNALS__', { value: { plugins: {} } });
}
