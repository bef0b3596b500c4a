// Replays a history key (Alt+Left, Alt+Right, the keyboard's Back and Forward) as a
// keydown on the focused element; a press the page did not cancel moves through the
// history, as the back and forward mouse buttons do.
(function () {
  const key = __TEMPLATE_history_key__;
  const target = document.activeElement || document.body || document;
  const event = new KeyboardEvent('keydown', {
    key: key.key,
    code: key.code,
    altKey: key.altKey,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  target.dispatchEvent(event);
  if (event.defaultPrevented) return;
  if (key.forward) {
    window.history.forward();
  } else {
    window.history.back();
  }
})();
