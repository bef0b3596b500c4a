// The page half of the command transport: `postMessage` sends one command message to
// the shell, over the `ipc` scheme while it works and over the web view's message
// channel once it has failed in this document.
(function () {
  const processIpcMessage = __RAW_process_ipc_message_fn__;

  // Rendered in with every run. On WebKit the wire behaviour is the same for every OS
  // and every command, the channel fetch included, so neither is consulted yet.
  const osName = __TEMPLATE_os_name__;
  const fetchChannelDataCommand = __TEMPLATE_fetch_channel_data_command__;
  const invokeKey = __TEMPLATE_invoke_key__;

  // The key must reach no page code. Everything that touches it is taken before any
  // page script runs, and the objects that carry it have no prototype, so neither a
  // replaced global nor a getter or setter on Object.prototype ever sees it.
  const send = window.fetch.bind(window);
  const createObject = Object.create;
  const apply = Reflect.apply;
  const ownDescriptor = Reflect.getOwnPropertyDescriptor;
  const sliceText = String.prototype.slice;
  const keyMember = `,"__BRIDGE_INVOKE_KEY__":${JSON.stringify(invokeKey)}}`;

  // The bridge's own request headers replace caller headers of the same name.
  const bridgeHeaderNames = ['content-type', 'bridge-callback', 'bridge-error', 'bridge-invoke-key'];

  // Set after the first failure of the scheme; a reload starts with the scheme again.
  let customProtocolIpcBlocked = false;

  function requestHeaders(options, contentType, callback, error) {
    const headers = createObject(null);
    const extra = options && options.headers;
    if (extra) {
      for (const [name, value] of Object.entries(extra)) {
        if (!bridgeHeaderNames.includes(name.toLowerCase())) {
          headers[name] = value;
        }
      }
    }
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = String(callback);
    headers['Bridge-Error'] = String(error);
    headers['Bridge-Invoke-Key'] = invokeKey;
    return headers;
  }

  // Reads the answer the way the shell labelled it: JSON, text, or bytes otherwise.
  function readBody(response) {
    const contentType = (response.headers.get('Content-Type') || '').split(',')[0];
    if (contentType === 'application/json') {
      return response.json();
    }
    if (contentType === 'text/plain') {
      return response.text();
    }
    return response.arrayBuffer();
  }

  // What a payload the serialiser threw on is rejected with: the failure's message.
  function failureText(failure) {
    if (typeof failure === 'string') {
      return failure;
    }
    try {
      const message = ownDescriptor(failure, 'message');
      if (message !== undefined && typeof message.value === 'string') {
        return message.value;
      }
    } catch {
      // Not an object, or a proxy that throws: the generic text below.
    }
    return 'the command payload could not be encoded';
  }

  function refuse(error, failure) {
    window.__BRIDGE_INTERNALS__.runCallback(error, failureText(failure));
  }

  // One async function, so that an answer reaches its callback in as few promise
  // steps as possible: round trips are what a chatty page feels.
  async function sendByScheme(message) {
    const { cmd, callback, error, payload, options } = message;
    // A payload or header the page's values cannot be turned into is that command's
    // error; it says nothing about the scheme.
    const init = createObject(null);
    let url;
    try {
      const { contentType, data } = processIpcMessage(payload);
      url = window.__BRIDGE_INTERNALS__.convertFileSrc(cmd, 'ipc');
      init.method = 'POST';
      // A plain array of numbers is a byte payload: send its bytes, not its text.
      init.body = Array.isArray(data) ? new Uint8Array(data) : data;
      init.headers = requestHeaders(options, contentType, callback, error);
    } catch (failure) {
      refuse(error, failure);
      return;
    }
    let id;
    let value;
    // Only a failed send or an unreadable answer switches to the message channel.
    try {
      const response = await send(url, init);
      id = response.headers.get('Bridge-Response') === 'ok' ? callback : error;
      value = await readBody(response);
    } catch (failure) {
      if (!customProtocolIpcBlocked) {
        console.warn(
          '[BRIDGE] The ipc custom protocol failed; the postMessage interface is used from now on.',
          failure,
        );
        customProtocolIpcBlocked = true;
      }
      sendByMessage(message);
      return;
    }
    // Outside the failure branch: a throwing page callback must not resend.
    window.__BRIDGE_INTERNALS__.runCallback(id, value);
  }

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    // The serialiser may meet page code (the payload's own, or replaced globals), so
    // it never sees the key: the key member is appended to its text, last, where the
    // message lists it.
    let data;
    try {
      data = processIpcMessage({
        cmd,
        callback,
        error,
        options: { ...options, customProtocolIpcBlocked },
        payload,
      }).data;
    } catch (failure) {
      refuse(error, failure);
      return;
    }
    const closed = typeof data === 'string' && data.length > 2 && data[data.length - 1] === '}';
    window.ipc.postMessage(closed ? apply(sliceText, data, [0, -1]) + keyMember : data);
  }

  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', {
    value(message) {
      if (customProtocolIpcBlocked) {
        sendByMessage(message);
      } else {
        sendByScheme(message);
      }
    },
  });
})();
