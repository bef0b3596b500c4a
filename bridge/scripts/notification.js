// The web Notification interface, shown through the shell's notification service
// rather than the web view's own. Only what the chat page uses: the constructor,
// requestPermission and permission; no instance methods, no events, no close.
function sendCommand(cmd, args = {}, options) {
  return window.__BRIDGE_INTERNALS__.invoke(cmd, args, options);
}

let permissionValue = 'default';
// Set only while this script changes the permission itself.
let permissionUpdating = false;

function updatePermission(value) {
  permissionUpdating = true;
  try {
    window.Notification.permission = value;
  } finally {
    permissionUpdating = false;
  }
}

// Callable with or without `new`. The page's own options object is the one sent; it
// gets the title and is frozen.
window.Notification = function (title, options) {
  const opts = options || {};
  opts.title = title;
  (async () => {
    Object.freeze(opts);
    await sendCommand('plugin:notification|notify', { options: opts });
  })();
};

window.Notification.requestPermission = async function () {
  const answer = await sendCommand('plugin:notification|request_permission');
  updatePermission(
    answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer,
  );
  return answer;
};

Object.defineProperty(window.Notification, 'permission', {
  enumerable: true,
  get() {
    return permissionValue;
  },
  set(value) {
    if (!permissionUpdating) {
      throw new Error('Readonly property');
    }
    permissionValue = value;
  },
});

(async () => {
  let granted;
  if (permissionValue !== 'default' || __TEMPLATE_windows__) {
    granted = permissionValue === 'granted';
  } else {
    granted = await sendCommand('plugin:notification|is_permission_granted');
  }
  updatePermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
})();
