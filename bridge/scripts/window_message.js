// The message channel of the web view, installed before every other start-up script.
// The engine's handler and its `postMessage` are taken now, before any page script
// runs, so that a page replacing `window.webkit` or the handler's prototype never
// sees what the bridge posts.
//
// The engine offers the handler to every frame, but tells the shell nothing of the
// frame that posted: a frame's message would count as the top-level document's. This
// script therefore runs in every frame and, in a frame, takes the handler's
// `postMessage` away before any of the frame's own scripts run.
(function () {
  if (window.top !== window) {
    // `window.webkit` itself cannot be removed, but the handler's method lives on the
    // frame's own prototype, which is configurable.
    const handlers = window.webkit && window.webkit.messageHandlers;
    const handler = handlers && handlers.ipc;
    if (handler) {
      delete Object.getPrototypeOf(handler).postMessage;
    }
    return;
  }
  const channel = window.webkit.messageHandlers.ipc;
  const post = channel.postMessage;
  const apply = Reflect.apply;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        apply(post, channel, [message]);
      },
    }),
  });
})();
