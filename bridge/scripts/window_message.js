// The message channel of the web view, installed before every other start-up script.
// The engine's handler and its `postMessage` are taken now, before any page script
// runs, so that a page replacing `window.webkit` or the handler's prototype never
// sees what the bridge posts.
(function () {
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
