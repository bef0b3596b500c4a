// The web view layer's message post: window.ipc.postMessage(text) hands the text to
// the shell's "ipc" script message channel.
Object.defineProperty(window, "ipc", {
  value: Object.freeze({
    postMessage: (message) => window.webkit.messageHandlers.ipc.postMessage(message),
  }),
});
