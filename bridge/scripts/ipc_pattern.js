// `ipc` is the one door from the bridge core to the transport; with the "brownfield"
// pattern it hands every command message on unchanged.
(function () {
  const pattern = window.__BRIDGE_INTERNALS__.__BRIDGE_PATTERN__.pattern;

  function ipc(message) {
    if (pattern !== 'brownfield') {
      throw new Error(`[BRIDGE] Unsupported pattern ${pattern}.`);
    }
    window.__BRIDGE_INTERNALS__.postMessage(message);
  }

  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'ipc', { value: Object.freeze(ipc) });
})();
