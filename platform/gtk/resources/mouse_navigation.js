// Back and forward mouse buttons: the page sees the press or release as a
// MouseEvent with button 3 (back) or 4 (forward); a release it does not cancel
// moves through the history. The shell fills in the values below.
(function () {
  const x = __X__;
  const y = __Y__;
  const target = document.elementFromPoint(x, y) || document.documentElement;
  if (!target) return;
  const event = new MouseEvent(__TYPE__, {
    button: __BUTTON__,
    buttons: __BUTTONS__,
    detail: __DETAIL__,
    clientX: x,
    clientY: y,
    screenX: window.screenX + x,
    screenY: window.screenY + y,
    ctrlKey: __CTRL__,
    metaKey: __META__,
    shiftKey: __SHIFT__,
    altKey: __ALT__,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  for (const name of ["pageX", "layerX"]) Object.defineProperty(event, name, { value: x });
  for (const name of ["pageY", "layerY"]) Object.defineProperty(event, name, { value: y });
  target.dispatchEvent(event);
  if (__RELEASE__ && !event.defaultPrevented) {
    if (__BUTTON__ === 3) history.back();
    else history.forward();
  }
})();
