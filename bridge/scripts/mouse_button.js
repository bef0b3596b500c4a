// Replays a press or release of the back (3) or forward (4) mouse button as a DOM
// event; a release the page did not cancel moves through the history.
(function () {
  const pointer = __TEMPLATE_mouse_event__;
  const x = pointer.x;
  const y = pointer.y;
  const target = document.elementFromPoint(x, y) || document;

  const event = new MouseEvent(pointer.press ? 'mousedown' : 'mouseup', {
    button: pointer.button,
    buttons: pointer.buttons,
    detail: pointer.detail,
    clientX: x,
    clientY: y,
    screenX: window.screenX + x,
    screenY: window.screenY + y,
    ctrlKey: pointer.ctrlKey,
    metaKey: pointer.metaKey,
    shiftKey: pointer.shiftKey,
    altKey: pointer.altKey,
    bubbles: true,
    cancelable: true,
    composed: true,
  });
  // The engine would derive these from scrolling and layout; the shell reports the
  // pointer position for all of them.
  for (const name of ['x', 'y', 'pageX', 'pageY', 'layerX', 'layerY']) {
    Object.defineProperty(event, name, { value: name.endsWith('X') || name === 'x' ? x : y });
  }

  target.dispatchEvent(event);

  if (!pointer.press && !event.defaultPrevented) {
    if (pointer.button === 3) {
      window.history.back();
    } else if (pointer.button === 4) {
      window.history.forward();
    }
  }
})();
