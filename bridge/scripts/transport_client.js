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
  const listenersFunctionName = __TEMPLATE_listeners_function_name__;

  // The key must reach no page code. Everything that touches it is taken before any
  // page script runs, and the objects that carry it have no prototype, so neither a
  // replaced global nor a getter or setter on Object.prototype ever sees it. The same
  // holds for what decides the request and reads the answer: page code that replaces a
  // built-in must not be able to make the body anything but the serialiser's bytes or
  // text, nor change an answer on its way to the callback.
  const send = window.fetch.bind(window);
  const createObject = Object.create;
  const apply = Reflect.apply;
  const defineProperty = Reflect.defineProperty;
  const ownDescriptor = Reflect.getOwnPropertyDescriptor;
  const ownEntries = Object.entries;
  const encodeComponent = encodeURIComponent;
  const TypeErrorClass = TypeError;
  const sliceText = String.prototype.slice;
  const findText = String.prototype.indexOf;
  const lowerCase = String.prototype.toLowerCase;
  const splitText = String.prototype.split;
  const StringOf = String;
  const NumberOf = Number;
  const HeadersClass = Headers;
  const responseHeaders = ownDescriptor(Response.prototype, 'headers').get;
  const headerValue = Headers.prototype.get;
  const readJson = Response.prototype.json;
  const readText = Response.prototype.text;
  const readBytes = Response.prototype.arrayBuffer;
  const keyMember = `,"__BRIDGE_INVOKE_KEY__":${JSON.stringify(invokeKey)}}`;

  // `await` takes a promise whose own constructor is the realm's Promise as it is;
  // otherwise it would look up `constructor` and `then`, which page code may replace.
  const realmPromise = createObject(null);
  realmPromise.value = Promise;

  function settled(promise) {
    defineProperty(promise, 'constructor', realmPromise);
    return promise;
  }

  // The bridge's own request headers replace caller headers of the same name.
  function isBridgeHeader(name) {
    const lower = apply(lowerCase, name, []);
    return (
      lower === 'content-type' ||
      lower === 'bridge-callback' ||
      lower === 'bridge-error' ||
      lower === 'bridge-invoke-key' ||
      lower === 'bridge-events'
    );
  }

  // Set after the first failure of the scheme; a reload starts with the scheme again.
  let customProtocolIpcBlocked = false;

  // Caller header values become text here, so that no page code runs inside fetch.
  function requestHeaders(options, contentType, callback, error) {
    const headers = createObject(null);
    const extra = options && options.headers;
    if (extra) {
      const entries = ownEntries(extra);
      for (let i = 0; i < entries.length; i++) {
        const name = entries[i][0];
        if (!isBridgeHeader(name)) {
          headers[name] = `${entries[i][1]}`;
        }
      }
    }
    // fetch refuses a header name or value the way this constructor does; such a
    // header is the caller's mistake, not a sign that the scheme is blocked.
    new HeadersClass(headers);
    headers['Content-Type'] = contentType;
    headers['Bridge-Callback'] = `${callback}`;
    headers['Bridge-Error'] = `${error}`;
    headers['Bridge-Invoke-Key'] = invokeKey;
    // This client runs the listeners an `emit` answer carries.
    headers['Bridge-Events'] = 'answer';
    return headers;
  }

  function responseHeader(response, name) {
    return apply(headerValue, apply(responseHeaders, response, []), [name]);
  }

  // Reads the answer the way the shell labelled it: JSON, text, or bytes otherwise.
  function readBody(response) {
    const label = responseHeader(response, 'Content-Type') || '';
    const comma = apply(findText, label, [',']);
    const contentType = comma < 0 ? label : apply(sliceText, label, [0, comma]);
    if (contentType === 'application/json') {
      return apply(readJson, response, []);
    }
    if (contentType === 'text/plain') {
      return apply(readText, response, []);
    }
    return apply(readBytes, response, []);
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

  // An `emit` answer that carries the emitter's own event: its listeners run first,
  // then the command resolves with null, or rejects with the text of what one threw.
  function deliverThenAnswer(ids, eventData, callback, error) {
    const parts = apply(splitText, ids, [',']);
    const list = [];
    for (let i = 0; i < parts.length; i++) {
      list[i] = NumberOf(parts[i]);
    }
    const dispatch = window[listenersFunctionName];
    try {
      if (dispatch) {
        dispatch(eventData, list);
      }
    } catch (failure) {
      let text = 'an event listener threw';
      try {
        text = StringOf(failure);
      } catch {
        // A thrown value without a text: the generic one.
      }
      window.__BRIDGE_INTERNALS__.runCallback(error, text);
      return;
    }
    window.__BRIDGE_INTERNALS__.runCallback(callback, null);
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
      url = `ipc://localhost/${encodeComponent(cmd)}`;
      init.method = 'POST';
      init.body = data;
      init.headers = requestHeaders(options, contentType, callback, error);
    } catch (failure) {
      refuse(error, failure);
      return;
    }
    let id;
    let value;
    let deliverTo = null;
    // Only a failed send or an unreadable answer switches to the message channel.
    try {
      const response = await settled(send(url, init));
      id = responseHeader(response, 'Bridge-Response') === 'ok' ? callback : error;
      if (id === callback) {
        deliverTo = responseHeader(response, 'Bridge-Deliver');
      }
      value = await settled(readBody(response));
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
    if (deliverTo !== null) {
      deliverThenAnswer(deliverTo, value, callback, error);
      return;
    }
    window.__BRIDGE_INTERNALS__.runCallback(id, value);
  }

  function sendByMessage(message) {
    const { cmd, callback, error, payload, options } = message;
    // The serialiser may meet page code (the payload's own, or replaced globals), so
    // it never sees the key: the key member is appended to its text, last, where the
    // message lists it.
    const posted = createObject(null);
    posted.cmd = cmd;
    posted.callback = callback;
    posted.error = error;
    posted.options = { ...options, customProtocolIpcBlocked };
    posted.payload = payload;
    let data;
    try {
      data = processIpcMessage(posted).data;
    } catch (failure) {
      refuse(error, failure);
      return;
    }
    const closed = typeof data === 'string' && data.length > 2 && data[data.length - 1] === '}';
    window.ipc.postMessage(closed ? apply(sliceText, data, [0, -1]) + keyMember : data);
  }

  Object.defineProperty(window.__BRIDGE_INTERNALS__, 'postMessage', {
    value({ cmd, callback, error, payload, options }) {
      // The ids become header values and the shell's callback calls: numbers only, so
      // that turning them into text runs no page code. The message is read once, here:
      // a getter cannot answer one thing to this check and another to the send.
      if (typeof callback !== 'number' || typeof error !== 'number') {
        throw new TypeErrorClass('[BRIDGE] Callback ids must be numbers.');
      }
      const message = { cmd, callback, error, payload, options };
      if (customProtocolIpcBlocked) {
        sendByMessage(message);
      } else {
        sendByScheme(message);
      }
    },
  });
})();
