// Zoom keys and Control + wheel for web views that ask for them. This script runs in
// the page's global scope, hence the prefixed names.
const __bridgeZoomOsName = __TEMPLATE_os_name__;
const __bridgeZoomMin = 0.2;
const __bridgeZoomMax = 10;
const __bridgeZoomStep = 0.2;
let __bridgeZoomLevel = 1;

function __bridgeZoomSet(level) {
  __bridgeZoomLevel = Math.min(__bridgeZoomMax, Math.max(__bridgeZoomMin, level));
  window.__BRIDGE_INTERNALS__.invoke('plugin:webview|set_webview_zoom', {
    value: __bridgeZoomLevel,
  });
}

window.addEventListener('keydown', (event) => {
  // The Command key on macOS, Control elsewhere.
  const commandHeld = __bridgeZoomOsName === 'macos' ? event.metaKey : event.ctrlKey;
  if (!commandHeld) {
    return;
  }
  if (event.key === '-') {
    __bridgeZoomSet(__bridgeZoomLevel - __bridgeZoomStep);
  } else if (event.key === '=' || event.key === '+') {
    __bridgeZoomSet(__bridgeZoomLevel + __bridgeZoomStep);
  } else if (event.key === '0') {
    __bridgeZoomSet(1);
  }
});

window.addEventListener(
  'mousewheel',
  (event) => {
    if (!event.ctrlKey) {
      return;
    }
    event.preventDefault();
    __bridgeZoomSet(__bridgeZoomLevel + (event.deltaY < 0 ? __bridgeZoomStep : -__bridgeZoomStep));
  },
  { passive: false },
);
