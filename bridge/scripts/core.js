// Command invocation and the callback registry through which every answer, event and
// channel message of the shell reaches the page.
(function () {
  const internals = window.__BRIDGE_INTERNALS__;

  // Per document: a reload starts with an empty registry and an empty queue. The
  // registry's methods are taken at install: page code that replaces them on
  // Map.prototype must not be handed the callbacks' data (or another document's).
  const callbacks = new Map();
  const mapGet = Map.prototype.get;
  const mapSet = Map.prototype.set;
  const mapDelete = Map.prototype.delete;
  const mapHas = Map.prototype.has;
  const pendingSends = [];
  let waitingForIpc = false;

  function define(name, value) {
    Object.defineProperty(internals, name, { value });
  }

  // Ids are random so that a page cannot guess another caller's id. One still live is
  // drawn again: with thousands of commands in flight a repeat is likely enough, and it
  // would leave a command never settled. They are drawn 64 at a time, with the random
  // source taken at install: page code that replaces it later cannot make the ids
  // predictable or equal.
  const apply = Reflect.apply;
  const randomSource = window.crypto;
  const randomValues = randomSource.getRandomValues;
  const ids = new Uint32Array(64);
  let nextId = ids.length;

  function uid() {
    for (;;) {
      if (nextId === ids.length) {
        apply(randomValues, randomSource, [ids]);
        nextId = 0;
      }
      const id = ids[nextId++];
      if (!apply(mapHas, callbacks, [id])) {
        return id;
      }
    }
  }

  function convertFileSrc(filePath, protocol = 'asset') {
    return `${protocol}://localhost/${encodeURIComponent(filePath)}`;
  }

  function transformCallback(callback, once) {
    const id = uid();
    apply(mapSet, callbacks, [id, (data) => {
      if (once) {
        unregisterCallback(id);
      }
      return callback ? callback(data) : undefined;
    }]);
    return id;
  }

  function unregisterCallback(id) {
    apply(mapDelete, callbacks, [id]);
  }

  function runCallback(id, data) {
    const callback = apply(mapGet, callbacks, [id]);
    if (callback) {
      return callback(data);
    }
    console.warn(
      `[BRIDGE] Couldn't find callback id ${id}. This can happen when the page was ` +
        'reloaded while the shell was still working on an asynchronous operation.',
    );
    return undefined;
  }

  function waitForIpc() {
    if (internals.ipc) {
      waitingForIpc = false;
      for (const send of pendingSends.splice(0)) {
        send();
      }
    } else {
      setTimeout(waitForIpc, 50);
    }
  }

  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      const callback = transformCallback((response) => {
        resolve(response);
        unregisterCallback(error);
      }, true);
      const error = transformCallback((failure) => {
        reject(failure);
        unregisterCallback(callback);
      }, true);

      const send = () => {
        internals.ipc({ cmd, callback, error, payload, options });
      };

      if (internals.ipc) {
        send();
      } else {
        pendingSends.push(send);
        if (!waitingForIpc) {
          waitingForIpc = true;
          waitForIpc();
        }
      }
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);
})();
