// The message channel of the web view, installed before every other start-up script.
// The handler is looked up at call time so that the channel object of the engine is
// never held by the page.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage(message) {
      window.webkit.messageHandlers.ipc.postMessage(message);
    },
  }),
});
