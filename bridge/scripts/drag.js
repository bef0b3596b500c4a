// Elements marked with `data-bridge-drag-region` move the window when dragged and
// toggle maximisation on a double click, like a title bar.
const osName = __TEMPLATE_os_name__;
const dragRegionAttribute = 'data-bridge-drag-region';

// On macOS and Linux desktops a title bar toggles on the release of a double click
// that stayed in place; elsewhere on the second press.
const toggleOnRelease = osName === 'macos' || osName === 'linux';

// Only the element that got the event counts, never its ancestors.
function isDragRegion(element) {
  if (!element || typeof element.getAttribute !== 'function') {
    return false;
  }
  const value = element.getAttribute(dragRegionAttribute);
  return value !== null && value !== 'false';
}

function invoke(cmd) {
  window.__BRIDGE_INTERNALS__.invoke(cmd);
}

// Where the second press of a double click happened.
let doubleClickX = null;
let doubleClickY = null;

document.addEventListener('mousedown', (event) => {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) {
    return;
  }
  if (!isDragRegion(event.target)) {
    return;
  }
  if (event.detail === 2) {
    if (toggleOnRelease) {
      doubleClickX = event.clientX;
      doubleClickY = event.clientY;
    } else {
      invoke('plugin:window|internal_toggle_maximize');
    }
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  invoke('plugin:window|start_dragging');
});

document.addEventListener('mouseup', (event) => {
  if (!toggleOnRelease || event.button !== 0 || event.detail !== 2) {
    return;
  }
  if (!isDragRegion(event.target)) {
    return;
  }
  const stayed = event.clientX === doubleClickX && event.clientY === doubleClickY;
  doubleClickX = null;
  doubleClickY = null;
  if (stayed) {
    invoke('plugin:window|internal_toggle_maximize');
  }
});
