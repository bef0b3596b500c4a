// Printing goes through the shell, which owns the print dialog. A plain assignment,
// so the page may still replace it.
window.print = function () {
  return window.__BRIDGE_INTERNALS__.invoke('plugin:webview|print');
};
