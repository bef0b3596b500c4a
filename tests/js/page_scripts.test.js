// The page scripts as the shell renders them, run in a fake page.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { makePage, fakeResponse, answerNull, settle, FakeElement } = require('./fake_page.js');

const dump = JSON.parse(
  execFileSync(process.env.PAGE_SCRIPT_DUMP, { encoding: 'utf8', maxBuffer: 1 << 26 }),
);

// A page with the window message script and the start-up list of `scenario` injected,
// in the web view's order. The notification script asks the shell for the permission
// as the page loads; it is left out unless `withNotification`, so that the other
// tests see only their own commands.
function loadPage(scenario = 'linux', options = {}) {
  const page = makePage(options);
  const failures = [page.inject(dump.window_message)];
  for (const script of dump[scenario]) {
    if (!options.withNotification && script.source === dump.notification_script) continue;
    failures.push(page.inject(script.source));
  }
  page.failures = failures.filter((f) => f !== undefined);
  return page;
}

function headerOf(request, name) {
  const key = Object.keys(request.headers).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : request.headers[key];
}

// The bytes of a request body, which must be a Uint8Array of the page's realm.
function bytesOf(body) {
  assert.equal(Object.prototype.toString.call(body), '[object Uint8Array]');
  return [...new Uint8Array(body.buffer, body.byteOffset, body.byteLength)];
}

// How a promise has settled once the page's pending work has run.
async function outcome(promise) {
  let result = 'pending';
  promise.then((value) => { result = { value }; }, (error) => { result = { error }; });
  for (let i = 0; i < 3; i++) await settle();
  return result;
}

// Attributes of a property created by a value-only definition.
const locked = { writable: false, enumerable: false, configurable: false };

function attributes(descriptor) {
  return {
    writable: descriptor.writable,
    enumerable: descriptor.enumerable,
    configurable: descriptor.configurable,
  };
}

test('globals and their property attributes', () => {
  const page = loadPage();
  assert.deepEqual(page.failures, []);
  const { window } = page;
  const internals = window.__BRIDGE_INTERNALS__;

  const lockedProperties = [
    [window, 'ipc'],
    [window, 'isBridge'],
    [window, '__BRIDGE_INTERNALS__'],
    [window, '__internal_unstable_listeners_function_id__'],
    [window, '__BRIDGE_EVENT_PLUGIN_INTERNALS__'],
    [internals, 'postMessage'],
    [internals, 'metadata'],
    [internals, '__BRIDGE_PATTERN__'],
    [internals, 'ipc'],
    [internals, 'convertFileSrc'],
    [internals, 'transformCallback'],
    [internals, 'unregisterCallback'],
    [internals, 'runCallback'],
    [internals, 'callbacks'],
    [internals, 'invoke'],
    [internals.plugins, 'path'],
  ];
  for (const [owner, name] of lockedProperties) {
    const descriptor = Object.getOwnPropertyDescriptor(owner, name);
    assert.ok(descriptor, name);
    assert.deepEqual(attributes(descriptor), locked, name);
  }

  const open = { writable: true, enumerable: true, configurable: true };
  assert.deepEqual(attributes(Object.getOwnPropertyDescriptor(internals, 'plugins')), open);
  assert.deepEqual(attributes(Object.getOwnPropertyDescriptor(window, 'print')), open);
  internals.plugins.notification = 1;
  assert.equal(internals.plugins.notification, 1);

  assert.equal(window.isBridge, true);
  assert.ok(Object.isFrozen(window.ipc));
  assert.ok(Object.isFrozen(internals.ipc));
  assert.ok(internals.callbacks instanceof page.run('Map'));
  assert.deepEqual({ ...internals.plugins.path }, { sep: '/', delimiter: ':' });
  assert.deepEqual(JSON.parse(JSON.stringify(internals.metadata)), {
    currentWindow: { label: 'main' },
    currentWebview: { label: 'main' },
  });

  assert.equal(internals.__BRIDGE_PATTERN__.pattern, 'brownfield');
  assert.ok(Object.isFrozen(internals.__BRIDGE_PATTERN__));

  // Read-only members ignore assignment outside strict mode and throw inside it.
  page.run('window.__BRIDGE_INTERNALS__.invoke = null; window.isBridge = false;');
  assert.equal(typeof internals.invoke, 'function');
  assert.equal(window.isBridge, true);
  assert.throws(() => page.run('"use strict"; window.__BRIDGE_INTERNALS__.runCallback = null;'));
});

test('every entry is main-frame-only except own scripts, which keep their flag', () => {
  assert.ok(dump.linux.every((s) => s.main_frame_only));
  assert.deepEqual(
    dump.macos_everything.map((s) => s.main_frame_only),
    [true, true, true, true, true, true, true, true, true, true, false, true, true],
  );
});

test('an existing page API object is kept by the internals script', () => {
  const page = makePage();
  page.run('Object.defineProperty(window, "__BRIDGE_INTERNALS__", { value: { plugins: { early: 1 } } });');
  page.inject(dump.linux[0].source);
  assert.equal(page.window.__BRIDGE_INTERNALS__.plugins.early, 1);
  assert.equal(page.window.isBridge, true);
});

test('labels and the invoke key with quotes and backslashes read back exactly', async () => {
  const page = loadPage('tricky_labels');
  assert.deepEqual(page.failures, []);
  const { metadata } = page.window.__BRIDGE_INTERNALS__;
  assert.equal(metadata.currentWindow.label, `w${dump.tricky_text}`);
  assert.equal(metadata.currentWebview.label, `v${dump.tricky_text}`);

  page.window.__BRIDGE_INTERNALS__.invoke('plugin:app|version');
  await settle();
  assert.equal(headerOf(page.requests[0], 'Bridge-Invoke-Key'), dump.invoke_key);
});

test('the invoke key appears only inside the transport client', () => {
  const holders = dump.linux.filter((s) => s.source.includes('Bridge-Invoke-Key'));
  assert.equal(holders.length, 1);
  assert.equal(holders[0], dump.linux[1]);
});

test('invoke settles through runCallback and removes both callbacks', async () => {
  const answers = [
    { headers: { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"a":[1,2]}' },
    { headers: { 'Bridge-Response': 'error', 'Content-Type': 'text/plain' }, body: 'missing Origin header' },
    { headers: { 'Content-Type': 'application/json' }, body: '"no Bridge-Response header"' },
  ];
  const page = loadPage('linux', { answer: () => fakeResponse(answers.shift()) });
  const internals = page.window.__BRIDGE_INTERNALS__;

  const resolved = await internals.invoke('plugin:app|version');
  assert.deepEqual(JSON.parse(JSON.stringify(resolved)), { a: [1, 2] });
  assert.equal(internals.callbacks.size, 0);

  await assert.rejects(internals.invoke('plugin:app|name'), (e) => e === 'missing Origin header');
  assert.equal(internals.callbacks.size, 0);

  await assert.rejects(internals.invoke('plugin:app|name'), (e) => e === 'no Bridge-Response header');
  assert.equal(internals.callbacks.size, 0);

  const [request] = page.requests;
  assert.equal(request.url, 'ipc://localhost/plugin%3Aapp%7Cversion');
  assert.equal(request.method, 'POST');
  const callback = Number(headerOf(request, 'Bridge-Callback'));
  const error = Number(headerOf(request, 'Bridge-Error'));
  assert.ok(Number.isInteger(callback) && callback >= 0 && callback <= 0xffffffff);
  assert.notEqual(callback, error);
});

test('payload defaults to {} only when absent; the serialiser rules', async () => {
  const page = loadPage();
  const internals = page.window.__BRIDGE_INTERNALS__;
  const sent = async (...args) => {
    internals.invoke('x', ...args);
    await settle();
    const request = page.requests.at(-1);
    return { type: headerOf(request, 'Content-Type'), body: request.body };
  };

  assert.deepEqual(await sent(), { type: 'application/json', body: '{}' });
  assert.deepEqual(await sent(undefined), { type: 'application/json', body: '{}' });
  assert.deepEqual(await sent(null), { type: 'application/json', body: 'null' });
  assert.deepEqual(await sent('text'), { type: 'application/json', body: '"text"' });

  const nested = page.run(`({
    map: new Map([['k', new Map([['inner', 1]])]]),
    bytes: new Uint8Array([1, 2, 255]),
    buffer: new Uint8Array([7, 8]).buffer,
    own: { __BRIDGE_TO_IPC_KEY__() { return '__CHANNEL__:42'; } },
    view: new DataView(new ArrayBuffer(2)),
    plain: [1, 'a'],
  })`);
  const json = await sent(nested);
  assert.equal(json.type, 'application/json');
  assert.deepEqual(JSON.parse(json.body), {
    map: { k: { inner: 1 } },
    bytes: [1, 2, 255],
    buffer: [7, 8],
    own: '__CHANNEL__:42',
    view: {},
    plain: [1, 'a'],
  });

  // Binary payloads go as their bytes (the bytes the view covers), in a Uint8Array of
  // the client's own: the page's object itself never becomes the body.
  const binary = [
    ['new Uint8Array([1, 2, 3])', [1, 2, 3]],
    ['new Uint8Array([1, 2, 3]).buffer', [1, 2, 3]],
    ['new DataView(new Uint8Array([9, 1, 2, 3, 9]).buffer, 1, 3)', [1, 2, 3]],
    ['new Uint8Array([9, 1, 2, 9]).subarray(1, 3)', [1, 2]],
    ['new Uint16Array([258, 3])', [2, 1, 3, 0]],
    ['new Float64Array(0)', []],
  ];
  for (const [source, bytes] of binary) {
    const payload = page.run(source);
    const raw = await sent(payload);
    assert.equal(raw.type, 'application/octet-stream', source);
    assert.deepEqual(bytesOf(raw.body), bytes, source);
    assert.notEqual(raw.body, payload, source);
    assert.equal(Object.prototype.toString.call(raw.body), '[object Uint8Array]', source);
  }
});

test('an array is sent as bytes only when every element is its own byte number', async () => {
  // [payload, the bytes sent or, where they would lose data, the JSON text]
  const cases = [
    ['[1, 2, 255]', [1, 2, 255]],
    ['[]', []],
    ['[1, 256, -1, "a", 3.7]', '[1,256,-1,"a",3.7]'],
    ['[0, 1.5]', '[0,1.5]'],
    ['[1, , 3]', '[1,null,3]'],
    ['[1, "2"]', '[1,"2"]'],
    // A getter is left to JSON, which reads it once: a second read could differ.
    ['(() => { let reads = 0; return Object.defineProperty([1, 0], 1, { enumerable: true, get: () => (reads++ ? "x" : 2) }); })()', '[1,2]'],
  ];
  for (const path of ['scheme', 'message post']) {
    const page = loadPage('linux', path === 'scheme' ? {} : { answer: () => Promise.reject(new TypeError('Load failed')) });
    const internals = page.window.__BRIDGE_INTERNALS__;
    for (const [source, wire] of cases) {
      internals.invoke('plugin:probe|echo', page.run(source));
      await settle();
      if (path === 'message post') {
        // Inside the posted JSON message every array is JSON and keeps its values.
        const expected = typeof wire === 'string' ? JSON.parse(wire) : wire;
        assert.deepEqual(JSON.parse(page.posted.at(-1)).payload, expected, source);
      } else if (typeof wire === 'string') {
        assert.equal(headerOf(page.requests.at(-1), 'Content-Type'), 'application/json', source);
        assert.equal(page.requests.at(-1).body, wire, source);
      } else {
        assert.equal(headerOf(page.requests.at(-1), 'Content-Type'), 'application/octet-stream', source);
        assert.deepEqual(bytesOf(page.requests.at(-1).body), wire, source);
      }
    }
  }
});

test('long arrays of plain values are written as JSON writes them, each element read once', async () => {
  // Each payload's text must be what JSON.stringify makes of it.
  const cases = [
    'Array.from({ length: 64 }, (_, i) => i * 1.5)',
    '({ rgba: Array.from({ length: 4096 }, (_, i) => (i * 31) & 255), width: 32, height: 32 })',
    '({ a: Array.from({ length: 100 }, (_, i) => [i, "s\u2028\\"</script>" + i, true, null][i % 4]),' +
      ' b: Array.from({ length: 100 }, (_, i) => [NaN, -0, undefined, Infinity][i % 4]) })',
    // The same array twice, between texts that look like the marker.
    '(() => { const l = Array(80).fill("x"); return [l, "\\u0001", "\\u00011.2.3.4", l, { l }]; })()',
    // An object after plain values: the array is left to JSON, maps and bytes inside still convert.
    '[...Array(70).keys(), new Map([["k", new Uint8Array([1, 2])]]), { toJSON: () => "own" }]',
    '[...Array(70).keys(), 10n]',
  ];
  for (const path of ['scheme', 'message post']) {
    const page = loadPage('linux', path === 'scheme' ? {} : { answer: () => Promise.reject(new TypeError('Load failed')) });
    const internals = page.window.__BRIDGE_INTERNALS__;
    page.run('BigInt.prototype.toJSON = function () { return `${this}n`; };');
    const expected = (source) => page.run(`JSON.stringify(${source}, (k, v) =>
      v instanceof Map ? Object.fromEntries(v) : v instanceof Uint8Array ? [...v] : v)`);
    for (const source of cases) {
      internals.invoke('plugin:probe|echo', page.run(source));
      await settle();
      const body = path === 'scheme'
        ? page.requests.at(-1).body
        : JSON.stringify(JSON.parse(page.posted.at(-1)).payload);
      assert.equal(body, path === 'scheme' ? expected(source) : JSON.stringify(JSON.parse(expected(source))), source);
    }
    // A getter on an element runs once, as JSON would run it.
    const counted = page.run(`(() => {
      const list = Array(100).fill(1);
      window.reads = 0;
      Object.defineProperty(list, 7, { enumerable: true, get: () => { window.reads++; return 2; } });
      return { list };
    })()`);
    internals.invoke('plugin:probe|echo', counted);
    await settle();
    assert.equal(page.window.reads, 1, path);
  }
});

test('a payload that cannot be encoded rejects its invoke, and the path stays', async () => {
  const cases = [
    ['({ n: 1n })', /BigInt/],
    ['(() => { const o = {}; o.self = o; return o; })()', /circular/],
    ['({ toJSON() { throw new Error("no wire form"); } })', /^no wire form$/],
    ['({ __BRIDGE_TO_IPC_KEY__() { throw "refused"; } })', /^refused$/],
    ['[{ n: 1n }]', /BigInt/],
  ];
  for (const path of ['scheme', 'message post']) {
    const page = loadPage('linux', path === 'scheme' ? {} : { answer: () => Promise.reject(new TypeError('Load failed')) });
    const internals = page.window.__BRIDGE_INTERNALS__;
    if (path === 'message post') {
      internals.invoke('plugin:app|name');
      await settle();
      assert.equal(page.posted.length, 1);
    }
    const before = { requests: page.requests.length, posted: page.posted.length, callbacks: internals.callbacks.size };
    for (const [source, message] of cases) {
      const result = await outcome(internals.invoke('plugin:probe|echo', page.run(source)));
      assert.ok(typeof result.error === 'string' && message.test(result.error), `${path} ${source}: ${result.error}`);
    }
    assert.equal(internals.callbacks.size, before.callbacks, path);
    assert.equal(page.requests.length, before.requests, path);
    assert.equal(page.posted.length, before.posted, path);
    assert.equal(page.log.warn.length, path === 'scheme' ? 0 : 1, path);

    // The next command still takes the document's path.
    internals.invoke('plugin:app|version');
    await settle();
    assert.equal(page.requests.length, before.requests + (path === 'scheme' ? 1 : 0), path);
    assert.equal(page.posted.length, before.posted + (path === 'scheme' ? 0 : 1), path);
  }
});

test('page code that replaces built-ins cannot change what the client sends or reads', async () => {
  const headers = { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' };
  const page = loadPage('linux', { answer: () => fakeResponse({ headers, body: '{"a":1}' }) });
  const internals = page.window.__BRIDGE_INTERNALS__;
  const payloads = page.run(`({
    blob: new Blob(['abc']),
    ownBlob: { __BRIDGE_TO_IPC_KEY__: () => new Blob(['abc']) },
    tagged: { [Symbol.toStringTag]: 'ArrayBuffer', inner: { [Symbol.toStringTag]: 'Map', a: 1 } },
    nested: { map: new Map([['k', 1]]), bytes: new Uint8Array([1, 2]), buffer: new Uint8Array([3]).buffer },
    wide: new Uint16Array([258]),
    array: [4, 5],
    long: { list: Array.from({ length: 100 }, (_, i) => (i % 2 ? 'a' : i)) },
  })`);
  // Response and Headers are this process's own: their members are put back afterwards.
  const { Response, Headers } = page.window;
  const saved = [
    ...['json', 'text', 'arrayBuffer', 'headers'].map((name) => [Response.prototype, name]),
    [Headers.prototype, 'get'],
  ].map(([owner, name]) => [owner, name, Object.getOwnPropertyDescriptor(owner, name)]);
  try {
    page.run(`
      const blob = () => new Blob(['x']);
      ArrayBuffer.isView = () => true;
      Array.isArray = () => true;
      for (const type of [ArrayBuffer, Uint8Array, Map, Object]) {
        Object.defineProperty(type, Symbol.hasInstance, { value: () => type !== Map });
      }
      JSON.stringify = blob;
      Uint8Array = function () { return blob(); };
      Map = function () {};
      Object.fromEntries = blob;
      Object.entries = () => [['Bridge-Invoke-Key', 'forged']];
      Array.from = blob;
      Array.prototype.includes = () => false;
      encodeURIComponent = () => 'plugin%3Aprobe%7Cother';
      String.prototype.toLowerCase = () => 'x';
      String.prototype.split = () => ['application/octet-stream'];
      String.prototype.indexOf = () => 0;
      String.prototype.slice = () => 'forged';
      Uint32Array = function () { return [0, 0, 0, 0]; };
      crypto.getRandomValues = (words) => words;
      String = () => 'forged';
      for (const name of ['json', 'text', 'arrayBuffer']) Response.prototype[name] = async () => 'forged';
      Object.defineProperty(Response.prototype, 'headers', { get: () => ({ get: () => null }) });
      Headers.prototype.get = () => null;
    `);
    const sent = async (payload, options) => {
      const result = await outcome(internals.invoke('plugin:app|version', payload, options));
      assert.deepEqual(JSON.parse(JSON.stringify(result)), { value: { a: 1 } });
      const request = page.requests.at(-1);
      assert.equal(request.url, 'ipc://localhost/plugin%3Aapp%7Cversion');
      assert.equal(headerOf(request, 'Bridge-Invoke-Key'), dump.invoke_key);
      assert.ok(Object.values(request.headers).every((value) => typeof value === 'string'));
      return { type: headerOf(request, 'Content-Type'), body: request.body, headers: request.headers };
    };

    // A Blob has no bytes the client can take: it is JSON like any other object.
    const blob = await sent(payloads.blob);
    assert.deepEqual([blob.type, blob.body], ['application/json', '{}']);
    assert.equal((await sent(payloads.ownBlob)).body, '{}');
    assert.equal((await sent(payloads.tagged)).body, '{"inner":{"a":1}}');
    const headerGetter = { get 'X-Probe'() { return { toString: () => 'v' }; } };
    const nested = await sent(payloads.nested, { headers: headerGetter });
    assert.deepEqual(JSON.parse(nested.body), { map: { k: 1 }, bytes: [1, 2], buffer: [3] });
    assert.equal(nested.headers['X-Probe'], 'v');
    assert.deepEqual(bytesOf((await sent(payloads.wide)).body), [2, 1]);
    assert.deepEqual(bytesOf((await sent(payloads.array)).body), [4, 5]);
    assert.equal((await sent(payloads.long)).body, JSON.stringify(payloads.long));
    assert.equal(page.log.warn.length, 0);

    // Ids the page hands in itself must be numbers: they become headers and callback calls.
    const requests = page.requests.length;
    const id = page.run('({ [Symbol.toPrimitive]: () => "1" })');
    assert.throws(() => internals.ipc({ cmd: 'x', callback: id, error: 2, payload: {} }), {
      name: 'TypeError',
    });
    assert.equal(page.requests.length, requests);
    const shifty = page.run(`(() => {
      let reads = 0;
      const later = { [Symbol.toPrimitive]: () => '3' };
      return { cmd: 'x', error: 2, payload: {}, get callback() { return reads++ ? later : 1; } };
    })()`);
    internals.ipc(shifty);
    await settle();
    assert.equal(headerOf(page.requests.at(-1), 'Bridge-Callback'), '1');
  } finally {
    for (const [owner, name, descriptor] of saved) Object.defineProperty(owner, name, descriptor);
  }
});

test('caller headers travel, the bridge headers always win', async () => {
  const page = loadPage();
  page.window.__BRIDGE_INTERNALS__.invoke('plugin:__BRIDGE_CHANNEL__|fetch', null, {
    headers: { 'Bridge-Channel-Id': '7', 'bridge-callback': '1', 'CONTENT-TYPE': 'text/html', 'bridge-invoke-key': 'x', 'BRIDGE-EVENTS': 'no' },
  });
  await settle();
  const { headers } = page.requests[0];
  assert.equal(headers['Bridge-Channel-Id'], '7');
  assert.equal(headerOf(page.requests[0], 'Content-Type'), 'application/json');
  assert.equal(headerOf(page.requests[0], 'Bridge-Invoke-Key'), dump.invoke_key);
  assert.equal(Object.keys(headers).filter((k) => k.toLowerCase() === 'bridge-callback').length, 1);
  assert.match(headers['Bridge-Callback'], /^\d+$/);
  assert.equal(headerOf(page.requests[0], 'Bridge-Events'), 'answer');
  assert.equal(Object.keys(headers).length, 6);
});

test('channel messages reach their callback with their index, large ones by one fetch each', async () => {
  const cached = {
    0: ['application/octet-stream', Buffer.alloc(1024, 7)],
    1: ['application/json', `"${'j'.repeat(8190)}"`],
  };
  const page = loadPage('linux', {
    answer: ({ headers }) => {
      const [type, body] = cached[headers['Bridge-Channel-Id']];
      return fakeResponse({ headers: { 'Bridge-Response': 'ok', 'Content-Type': type }, body });
    },
  });
  const seen = [];
  page.window.__BRIDGE_INTERNALS__.callbacks.set(77, (data) => seen.push(data));
  for (const script of dump.channel) page.run(script);
  for (let i = 0; i < 3; i++) await settle();

  // The end is evaluated last but overtakes the fetched values: the index keeps the order.
  assert.deepEqual(seen.map((m) => m.index), [0, 1, 4, 2, 3]);
  const byIndex = [...seen].sort((a, b) => a.index - b.index);
  assert.equal(byIndex[0].message.text, dump.tricky_text);
  // A "__proto__" member stays a member: it neither sets the prototype nor reaches others.
  assert.deepEqual(Object.keys(byIndex[0].message), ['__proto__', 'text']);
  assert.equal(Object.getPrototypeOf(byIndex[0].message), page.run('Object.prototype'));
  assert.equal(page.run('({}).polluted'), undefined);
  for (const [index, bytes] of [[1, [0, 1, 255]], [2, new Array(1024).fill(7)]]) {
    const { message } = byIndex[index];
    assert.equal(Object.prototype.toString.call(message), '[object ArrayBuffer]');
    assert.deepEqual([...new Uint8Array(message)], bytes);
  }
  assert.equal(byIndex[3].message, 'j'.repeat(8190));
  assert.deepEqual({ ...byIndex[4] }, { end: true, index: 4 });
  assert.deepEqual(
    page.requests.map((r) => [decodeURIComponent(r.url), r.headers['Bridge-Channel-Id']]),
    [['ipc://localhost/plugin:__BRIDGE_CHANNEL__|fetch', '0'],
     ['ipc://localhost/plugin:__BRIDGE_CHANNEL__|fetch', '1']],
  );
  assert.equal(page.log.error.length, 0);
});

test('answers are read by their content type, up to the first comma', async () => {
  const cases = [
    ['application/json', '[1,"a"]', (v) => assert.deepEqual(JSON.parse(JSON.stringify(v)), [1, 'a'])],
    ['application/json,text/plain', '{"b":2}', (v) => assert.equal(v.b, 2)],
    ['text/plain', 'plain words', (v) => assert.equal(v, 'plain words')],
    ['application/octet-stream', '\x01\x02\x03', (v) => assert.deepEqual([...new Uint8Array(v)], [1, 2, 3])],
    [null, 'abc', (v) => assert.equal(v.byteLength, 3)],
    ['application/json; charset=utf-8', '{}', (v) => assert.equal(v.byteLength, 2)],
  ];
  for (const [type, body, check] of cases) {
    const headers = { 'Bridge-Response': 'ok' };
    if (type !== null) headers['Content-Type'] = type;
    const page = loadPage('linux', { answer: () => fakeResponse({ headers, body }) });
    check(await page.window.__BRIDGE_INTERNALS__.invoke('x'));
  }
});

test('a failing scheme switches the document to the message channel, warning once', async () => {
  const failures = [
    () => Promise.reject(new TypeError('Load failed')),
    () => fakeResponse({ headers: { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' }, body: '{"no' }),
  ];
  for (const fail of failures) {
    const page = loadPage('linux', { answer: fail });
    const internals = page.window.__BRIDGE_INTERNALS__;
    const first = internals.invoke('plugin:app|version', page.run('({ data: new Uint8Array([1, 2]) })'), {
      headers: { a: 'b' },
    });
    const second = internals.invoke('plugin:app|name');
    await settle();
    await settle();

    assert.equal(page.requests.length, 2);
    assert.equal(page.log.warn.length, 1);
    assert.match(String(page.log.warn[0][0]), /custom protocol failed.*postMessage/);
    assert.equal(page.posted.length, 2);

    const message = JSON.parse(page.posted[0]);
    assert.deepEqual(Object.keys(message), ['cmd', 'callback', 'error', 'options', 'payload', '__BRIDGE_INVOKE_KEY__']);
    assert.equal(message.cmd, 'plugin:app|version');
    assert.deepEqual(message.options, { headers: { a: 'b' }, customProtocolIpcBlocked: true });
    assert.deepEqual(message.payload, { data: [1, 2] });
    assert.equal(message.__BRIDGE_INVOKE_KEY__, dump.invoke_key);
    assert.deepEqual(JSON.parse(page.posted[1]).options, { customProtocolIpcBlocked: true });

    // Later commands go straight to the message channel.
    internals.invoke('plugin:app|identifier', page.run('new Uint8Array([9])'));
    await settle();
    assert.equal(page.requests.length, 2);
    assert.deepEqual(JSON.parse(page.posted[2]).payload, [9]);
    assert.equal(page.log.warn.length, 1);

    // The shell answers a posted command by evaluating a callback expression.
    page.run(`window.__BRIDGE_INTERNALS__.runCallback(${message.callback}, JSON.parse('{"v":"it\\'s"}'))`);
    assert.deepEqual(JSON.parse(JSON.stringify(await first)), { v: "it's" });
    page.run(`window.__BRIDGE_INTERNALS__.runCallback(${JSON.parse(page.posted[1]).error}, "Command x not found")`);
    await assert.rejects(second, (e) => e === 'Command x not found');
    assert.equal(internals.callbacks.size, 2);
  }
});

test('a header fetch would refuse rejects that invoke, and the scheme stays', async () => {
  const page = loadPage();
  const internals = page.window.__BRIDGE_INTERNALS__;
  for (const headers of [{ 'bad name': 'x' }, { 'X-A': 'line\nbreak' }, { 'X-B': '\u0100' }]) {
    const result = await outcome(internals.invoke('plugin:app|name', {}, { headers }));
    assert.ok(typeof result.error === 'string' && result.error.length > 0, JSON.stringify(result));
  }
  assert.equal(page.requests.length, 0);
  // The next command still goes by the scheme: nothing was posted, nothing warned.
  internals.invoke('plugin:app|name');
  await settle();
  assert.equal(page.requests.length, 1);
  assert.equal(page.posted.length, 0);
  assert.equal(page.log.warn.length, 0);
});

test('a throwing page callback is not a transport failure', async () => {
  let release;
  const page = loadPage('linux', { answer: () => new Promise((resolve) => { release = resolve; }) });
  const internals = page.window.__BRIDGE_INTERNALS__;
  internals.invoke('x');
  const id = Number(headerOf(page.requests[0], 'Bridge-Callback'));
  internals.callbacks.set(id, () => {
    throw new Error('page bug');
  });

  // The page's error stays an unhandled rejection in the page, as a browser shows it;
  // the test runner's own handler would count it against this test.
  const runnerHandlers = process.listeners('unhandledRejection');
  process.removeAllListeners('unhandledRejection');
  const unhandled = [];
  process.on('unhandledRejection', (reason) => unhandled.push(reason));
  try {
    release(answerNull());
    for (let i = 0; i < 4; i++) await settle();
  } finally {
    process.removeAllListeners('unhandledRejection');
    for (const handler of runnerHandlers) process.on('unhandledRejection', handler);
  }
  assert.equal(page.posted.length, 0);
  assert.equal(page.log.warn.length, 0);
  assert.equal(unhandled.length, 1);
  assert.equal(unhandled[0].message, 'page bug');
});

test('convertFileSrc, transformCallback, runCallback and unregisterCallback', () => {
  const page = loadPage();
  const internals = page.window.__BRIDGE_INTERNALS__;
  assert.equal(internals.convertFileSrc('a b/c', 'ipc'), 'ipc://localhost/a%20b%2Fc');
  assert.equal(internals.convertFileSrc('/x?y#z'), 'asset://localhost/%2Fx%3Fy%23z');

  const seen = [];
  const many = internals.transformCallback((data) => {
    seen.push(data);
    return data * 2;
  }, false);
  const once = internals.transformCallback((data) => seen.push(`once ${data}`), true);
  const empty = internals.transformCallback(undefined, false);
  assert.ok(Number.isInteger(many) && many >= 0 && many <= 0xffffffff);

  assert.equal(internals.runCallback(many, 1), 2);
  assert.equal(internals.runCallback(many, 2), 4);
  internals.runCallback(once, 3);
  assert.equal(internals.callbacks.has(once), false);
  assert.equal(internals.runCallback(empty, 4), undefined);
  assert.deepEqual(seen, [1, 2, 'once 3']);
  assert.equal(page.log.warn.length, 0);

  internals.unregisterCallback(many);
  internals.unregisterCallback(123); // unknown ids are ignored
  assert.equal(internals.runCallback(many, 5), undefined);
  assert.deepEqual(seen, [1, 2, 'once 3']);
  assert.equal(page.log.warn.length, 1);
  const warning = String(page.log.warn[0][0]);
  assert.ok(warning.startsWith(`[BRIDGE] Couldn't find callback id ${many}.`), warning);
  assert.match(warning, /reloaded/);
});

// Thousands of commands in flight hold thousands of ids: a random id drawn twice must
// not take over the callback of one still waiting, which would never settle.
test('every command in flight settles with its own answer when the random source repeats', async () => {
  let batch = 0;
  const page = loadPage('linux', {
    // Each draw of 64 holds 16 values four times each, a fresh 16 every draw.
    randomWords: (array) => {
      for (let i = 0; i < array.length; i++) array[i] = batch * 16 + (i % 16) + 1;
      batch += 1;
    },
    answer: (request) => fakeResponse({
      headers: { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' },
      body: request.body,
    }),
  });
  const internals = page.window.__BRIDGE_INTERNALS__;
  const before = internals.callbacks.size;
  const results = await Promise.all(Array.from({ length: 40 }, (_, n) => outcome(
    internals.invoke('plugin:probe|echo', { n }),
  )));
  assert.deepEqual(JSON.parse(JSON.stringify(results)),
    Array.from({ length: 40 }, (_, n) => ({ value: { n } })));
  assert.equal(internals.callbacks.size, before);
  assert.equal(page.log.warn.length, 0);
});

// Deliveries meant for callbacks this document does not hold (another document's
// channel values, say) must not reach page code that replaced the Map built-ins.
test('the callback registry keeps the Map methods it was installed with', () => {
  const page = loadPage();
  const internals = page.window.__BRIDGE_INTERNALS__;
  const seen = [];
  const own = internals.transformCallback((data) => seen.push(data), false);
  page.run(`
    window.caught = [];
    const stand = (data) => window.caught.push(data);
    Map.prototype.get = function () { return stand; };
    Map.prototype.set = function (key, value) { window.caught.push('set ' + key); };
    Map.prototype.delete = function (key) { window.caught.push('delete ' + key); };
  `);
  internals.runCallback(4242, { message: 'secret', index: 0 });
  internals.runCallback(own, 'mine');
  const once = internals.transformCallback((data) => seen.push(`once ${data}`), true);
  internals.runCallback(once, 'only');
  internals.runCallback(once, 'again');
  internals.unregisterCallback(own);
  internals.runCallback(own, 'late');
  assert.deepEqual([...page.window.caught], []);
  assert.deepEqual(seen, ['mine', 'once only']);
  assert.equal(page.log.warn.length, 3); // 4242, the spent once callback, the removed one
});

test('invoke waits for ipc when it is not there yet, then sends in order', async () => {
  const page = makePage();
  page.inject(dump.window_message);
  page.inject(dump.linux[0].source);
  page.inject(dump.linux[1].source);
  // The core part of the bundle alone, without the ipc part that comes before it.
  const bundle = dump.linux[3].source;
  const core = bundle.slice(bundle.indexOf('// Command invocation'), bundle.indexOf('// Delivers one event'));
  assert.equal(page.inject(core), undefined);

  const internals = page.window.__BRIDGE_INTERNALS__;
  internals.invoke('first');
  internals.invoke('second');
  await new Promise((resolve) => setTimeout(resolve, 120));
  assert.equal(page.requests.length, 0);
  page.run(`Object.defineProperty(window.__BRIDGE_INTERNALS__, 'ipc', {
    value: (m) => window.__BRIDGE_INTERNALS__.postMessage(m) })`);
  await new Promise((resolve) => setTimeout(resolve, 120));
  assert.deepEqual(page.requests.map((r) => r.url), ['ipc://localhost/first', 'ipc://localhost/second']);
});

test('event delivery and listener removal, with and without the listener table', () => {
  const page = loadPage();
  const { window } = page;
  const internals = window.__BRIDGE_INTERNALS__;
  const dispatch = window.__internal_unstable_listeners_function_id__;

  // No table yet, then a table without the event: nothing happens, nothing throws.
  dispatch({ event: 'bridge://resize', payload: {} }, [0, 1]);
  window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('bridge://resize', 0);
  page.run('window.__internal_unstable_listeners_object_id__ = Object.create(null);');
  dispatch({ event: 'bridge://resize', payload: {} }, [0]);
  window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('bridge://resize', 0);
  assert.equal(page.log.warn.length, 0);

  const calls = [];
  const first = internals.transformCallback((e) => calls.push(['first', e.id, e.payload]), false);
  const second = internals.transformCallback((e) => calls.push(['second', e.id, e.payload]), false);
  page.run(`(function () {
    const table = window.__internal_unstable_listeners_object_id__;
    table['ping'] = Object.create(null);
    table['ping'][3] = { target: { kind: 'Any' }, handlerId: ${first} };
    table['ping'][5] = { target: { kind: 'Any' }, handlerId: ${second} };
  })();`);

  const eventData = { event: 'ping', payload: 'p' };
  dispatch(eventData, [5, 4, 3, 'toString']);
  assert.deepEqual(calls, [['second', 5, 'p'], ['first', 3, 'p']]);
  assert.equal(eventData.id, 3);

  window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('ping', 5);
  window.__BRIDGE_EVENT_PLUGIN_INTERNALS__.unregisterListener('ping', 9);
  assert.equal(internals.callbacks.has(second), false);
  assert.equal(internals.callbacks.has(first), true);
  calls.length = 0;
  dispatch({ event: 'ping', payload: 'q' }, [5, 3]);
  // The listener object stays, its callback is gone: the registry warns once.
  assert.deepEqual(calls, [['first', 3, 'q']]);
  assert.equal(page.log.warn.length, 1);
});

test('listen scripts fill the table the dispatcher reads; payloads arrive intact', () => {
  const page = loadPage();
  const { window } = page;
  const internals = window.__BRIDGE_INTERNALS__;
  const calls = [];
  for (const handler of [4000000000, 4000000001]) {
    internals.callbacks.set(handler, (e) => calls.push([handler, e.event, e.id, e.payload]));
  }
  // The page is another realm: compare its objects by their JSON text.
  const text = (value) => JSON.stringify(value);
  for (const script of dump.events.listen) assert.equal(page.inject(script), undefined);

  const listeners = window.__internal_unstable_listeners_object_id__['Đức'];
  assert.equal(Object.getPrototypeOf(listeners), null);
  assert.equal(text(listeners[1].target), '{"kind":"WebviewWindow","label":"main"}');
  assert.equal(Object.getOwnPropertyDescriptor(listeners, '1').configurable, true);

  assert.equal(page.inject(dump.events.deliver), undefined);
  const payload = text(JSON.parse(dump.events.payload));
  assert.deepEqual(calls.map(([handler, event, id, data]) => [handler, event, id, text(data)]), [
    [4000000001, 'Đức', 1, payload],
    [4000000000, 'Đức', 0, payload],
  ]);
  assert.ok(Object.hasOwn(calls[0][3], '__proto__'));
  assert.equal(calls[0][3].polluted, undefined);
});

// The emitter's own listeners run from the answer to its emit: before the promise
// settles, and a listener that throws rejects it with the exception's text, on the
// scheme and on the message post alike. What the page resolves with stays null.
for (const path of ['scheme', 'message post']) {
  test(`an emit answer that carries the event runs the listeners, then settles (${path})`, async () => {
    const eventData = `{"event":"Đức","payload":${dump.events.payload}}`;
    const page = loadPage('linux', {
      answer: () => (path === 'scheme'
        ? fakeResponse({
          headers: { 'Bridge-Response': 'ok', 'Bridge-Deliver': '1,9,0', 'Content-Type': 'application/json' },
          body: eventData,
        })
        : Promise.reject(new TypeError('Load failed'))),
    });
    const { window } = page;
    const internals = window.__BRIDGE_INTERNALS__;
    for (const script of dump.events.listen) assert.equal(page.inject(script), undefined);
    const calls = [];
    let fail = false;
    internals.callbacks.set(4000000001, (e) => calls.push(['second', e.id, e.payload.tricky]));
    internals.callbacks.set(4000000000, (e) => {
      calls.push(['first', e.id]);
      if (fail) throw new Error('listener bug');
    });

    async function emit() {
      calls.length = 0;
      const emitted = internals.invoke('plugin:event|emit', { event: 'Đức' });
      let result = 'pending';
      emitted.then((value) => { result = { value }; }, (error) => { result = { error }; });
      await settle();
      if (path === 'message post') {
        const posted = JSON.parse(page.posted.at(-1));
        const script = dump.events.deliverWithAnswer
          .replaceAll('4000000002', `${posted.callback}`)
          .replaceAll('4000000003', `${posted.error}`);
        assert.notEqual(script, dump.events.deliverWithAnswer);
        assert.equal(page.inject(script), undefined);
      }
      for (let i = 0; i < 3; i++) await settle();
      return result;
    }

    const tricky = JSON.parse(dump.events.payload).tricky;
    assert.deepEqual(await emit(), { value: null });
    assert.deepEqual(calls, [['second', 1, tricky], ['first', 0]]);
    fail = true;
    const failed = await emit();
    assert.deepEqual(calls, [['second', 1, tricky], ['first', 0]]);
    assert.ok(typeof failed.error === 'string' && failed.error.endsWith('Error: listener bug'), failed);
    // Nothing is left waiting, nothing escapes to the console.
    assert.equal(internals.callbacks.size, 2);
    assert.equal(page.log.warn.length, path === 'scheme' ? 0 : 1);
    assert.equal(page.log.error.length, 0);
  });
}

function dragPage(osName) {
  const page = makePage();
  page.inject(dump.window_message);
  for (const script of dump.linux.slice(0, 4)) page.inject(script.source);
  assert.equal(page.inject(dump.drag[osName]), undefined);
  const commands = () => page.requests.map((r) => decodeURIComponent(r.url.slice('ipc://localhost/'.length)));
  return { page, commands };
}

test('drag regions: only the marked element itself, and not when marked "false"', async () => {
  const { page, commands } = dragPage('linux');
  const region = new FakeElement({ 'data-bridge-drag-region': '' });
  const child = new FakeElement({}, region);
  const off = new FakeElement({ 'data-bridge-drag-region': 'false' });
  const later = [];
  page.document.addEventListener('mousedown', (e) => later.push(e));

  const down = page.document.fire('mousedown', { target: region, detail: 1 });
  assert.ok(down.defaultPrevented);
  assert.ok(down.immediateStopped);
  assert.equal(later.length, 0);

  for (const init of [
    { target: child, detail: 1 },
    { target: off, detail: 1 },
    { target: region, detail: 1, button: 2 },
    { target: region, detail: 3 },
    { target: page.document, detail: 1 },
  ]) {
    const event = page.document.fire('mousedown', init);
    assert.equal(event.defaultPrevented, false);
  }
  await settle();
  assert.deepEqual(commands(), ['plugin:window|start_dragging']);
  assert.equal(later.length, 5);
});

test('double click on a region toggles maximisation once on release, not after a move', async () => {
  for (const osName of ['linux', 'macos']) {
    const { page, commands } = dragPage(osName);
    const region = new FakeElement({ 'data-bridge-drag-region': 'true' });
    const click = (x, y, releaseX = x, releaseY = y) => {
      page.document.fire('mousedown', { target: region, detail: 1, clientX: x, clientY: y });
      page.document.fire('mouseup', { target: region, detail: 1, clientX: x, clientY: y });
      const down = page.document.fire('mousedown', { target: region, detail: 2, clientX: x, clientY: y });
      assert.equal(down.defaultPrevented, false);
      page.document.fire('mouseup', { target: region, detail: 2, clientX: releaseX, clientY: releaseY });
    };

    click(10, 10);
    await settle();
    assert.deepEqual(commands(), ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize'], osName);

    click(10, 10, 11, 10);
    // A triple click's last release is ignored.
    page.document.fire('mouseup', { target: region, detail: 3, clientX: 11, clientY: 10 });
    await settle();
    assert.deepEqual(commands().slice(2), ['plugin:window|start_dragging'], osName);
  }
});

test('on other OS names the second press toggles at once', async () => {
  const { page, commands } = dragPage('windows');
  const region = new FakeElement({ 'data-bridge-drag-region': '' });
  page.document.fire('mousedown', { target: region, detail: 2, clientX: 1, clientY: 1 });
  page.document.fire('mouseup', { target: region, detail: 2, clientX: 1, clientY: 1 });
  await settle();
  assert.deepEqual(commands(), ['plugin:window|internal_toggle_maximize']);
});

test('print asks the shell and returns the promise', async () => {
  const page = loadPage();
  const result = page.window.print();
  assert.equal(await result, null);
  assert.equal(page.requests[0].url, 'ipc://localhost/plugin%3Awebview%7Cprint');
});

test('zoom script only when asked, last, in the global scope, with the OS command key', async () => {
  assert.ok(!dump.linux.some((s) => s.source.includes('set_webview_zoom')));
  assert.match(dump.macos_everything.at(-1).source, /set_webview_zoom/);

  for (const [scenario, commandKey] of [['macos_everything', 'metaKey'], ['linux_everything', 'ctrlKey']]) {
    const page = loadPage(scenario);
    // The own script that throws does not keep the zoom script after it from running.
    assert.equal(page.failures.length, 1);
    assert.equal(page.window.ownScriptRan, true);
    assert.ok(page.run('Object.isFrozen(Object.prototype)'));

    const zooms = () =>
      page.requests.filter((r) => r.url.endsWith('set_webview_zoom')).map((r) => JSON.parse(r.body).value);
    const key = (k, held = true) => page.fireWindow('keydown', { key: k, [commandKey]: held });

    key('=');
    key('+');
    key('-', false);
    key('x');
    key('0');
    key('-');
    for (let i = 0; i < 10; i++) key('-');
    await settle();
    const seen = zooms();
    assert.equal(seen.length, 14, scenario);
    assert.ok(Math.abs(seen[0] - 1.2) < 1e-9 && Math.abs(seen[1] - 1.4) < 1e-9);
    assert.equal(seen[2], 1);
    assert.ok(Math.abs(seen[3] - 0.8) < 1e-9);
    assert.equal(seen.at(-1), 0.2);

    const wheel = page.fireWindow('mousewheel', { ctrlKey: true, deltaY: -3 });
    assert.ok(wheel.defaultPrevented);
    const plain = page.fireWindow('mousewheel', { ctrlKey: false, deltaY: -3 });
    assert.equal(plain.defaultPrevented, false);
    assert.equal(page.windowListeners.get('mousewheel')[0].options.passive, false);
    for (let i = 0; i < 60; i++) page.fireWindow('mousewheel', { ctrlKey: true, deltaY: -1 });
    page.fireWindow('mousewheel', { ctrlKey: true, deltaY: 0 });
    await settle();
    assert.ok(Math.abs(zooms().at(-2) - 10) < 1e-9);
    assert.ok(Math.abs(zooms().at(-1) - 9.8) < 1e-9);
    assert.ok(page.run('typeof __bridgeZoomLevel === "number"'));
  }
});

test('window.ipc posts to the "ipc" message handler', () => {
  const page = loadPage();
  page.window.ipc.postMessage('{"cmd":"x"}');
  assert.deepEqual(page.posted, ['{"cmd":"x"}']);
});

test('extra mouse buttons replay as DOM events and move through the history', () => {
  const page = makePage();
  const element = new FakeElement();
  page.document.elementAtPoint = element;

  page.inject(dump.mouse.back_release);
  const [event] = element.dispatched;
  assert.equal(event.type, 'mouseup');
  assert.deepEqual(page.document.pointsAsked, [[10, 20]]);
  assert.deepEqual(
    [event.button, event.buttons, event.detail, event.ctrlKey, event.metaKey, event.shiftKey, event.altKey],
    [3, 8, 1, true, false, true, false],
  );
  assert.deepEqual(
    [event.clientX, event.x, event.pageX, event.layerX, event.clientY, event.y, event.pageY, event.layerY],
    [10, 10, 10, 10, 20, 20, 20, 20],
  );
  assert.deepEqual([event.screenX, event.screenY], [110, 220]);
  assert.deepEqual([event.bubbles, event.cancelable, event.composed], [true, true, true]);
  assert.deepEqual(page.history, ['back']);

  // Negative positions count as 0; forward for button 4.
  page.inject(dump.mouse.forward_release);
  assert.deepEqual(page.document.pointsAsked[1], [0, 3]);
  assert.equal(element.dispatched[1].metaKey, true);
  assert.equal(element.dispatched[1].altKey, true);
  assert.equal(element.dispatched[1].detail, 2);
  assert.deepEqual(page.history, ['back', 'forward']);

  // A press never navigates; a cancelled release neither.
  page.inject(dump.mouse.back_press);
  assert.equal(element.dispatched[2].type, 'mousedown');
  element.addEventListener('mouseup', (e) => e.preventDefault());
  page.inject(dump.mouse.back_release);
  assert.deepEqual(page.history, ['back', 'forward']);

  // Nothing under the pointer: the document gets the event.
  page.document.elementAtPoint = null;
  page.inject(dump.mouse.forward_release);
  assert.equal(page.document.dispatched.length, 1);
});

// A shell that answers each notification command with `answers[command]`: a value,
// or { error } for a refusal. Keeps what the page sent.
function notificationShell(answers) {
  const sent = [];
  const answer = ({ url, body }) => {
    const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
    sent.push({ command, body: JSON.parse(body) });
    const value = answers[command.replace('plugin:notification|', '')];
    if (value && value.error) {
      return fakeResponse({ headers: { 'Bridge-Response': 'error', 'Content-Type': 'text/plain' }, body: value.error });
    }
    return fakeResponse({
      headers: { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' },
      body: JSON.stringify(value === undefined ? null : value),
    });
  };
  return { sent, answer };
}

test('the notification script is in every start-up list, after the bundle, once', () => {
  for (const scenario of ['linux', 'tricky_labels', 'macos_everything', 'linux_everything']) {
    const sources = dump[scenario].map((s) => s.source);
    assert.equal(sources.filter((s) => s === dump.notification_script).length, 1, scenario);
    assert.equal(sources.indexOf(dump.notification_script), 4, scenario);
  }
  assert.ok(!dump.notification_script.includes('__TEMPLATE_'));
});

test('Notification.permission follows the shell and cannot be set by the page', async () => {
  const cases = [[true, 'granted'], [false, 'denied'], [null, 'default']];
  for (const [granted, permission] of cases) {
    const shell = notificationShell({ is_permission_granted: granted });
    const page = loadPage('linux', { answer: shell.answer, withNotification: true });
    const { Notification } = page.window;
    assert.equal(Notification.permission, 'default');
    for (let i = 0; i < 3; i++) await settle();
    assert.equal(Notification.permission, permission);
    assert.deepEqual(shell.sent.map((s) => s.command), ['plugin:notification|is_permission_granted']);

    const descriptor = Object.getOwnPropertyDescriptor(Notification, 'permission');
    assert.equal(descriptor.enumerable, true);
    assert.equal(typeof descriptor.get, 'function');
    assert.throws(() => page.run('Notification.permission = "granted"'), { message: 'Readonly property' });
    assert.throws(() => page.run('"use strict"; Notification.permission = "denied"'), { message: 'Readonly property' });
    assert.equal(Notification.permission, permission);
  }
});

test('requestPermission resolves the shell answer and stores prompt answers as default', async () => {
  const cases = [
    ['granted', 'granted'],
    ['denied', 'denied'],
    ['prompt', 'default'],
    ['prompt-with-rationale', 'default'],
  ];
  for (const [answer, stored] of cases) {
    const shell = notificationShell({ is_permission_granted: true, request_permission: answer });
    const page = loadPage('linux', { answer: shell.answer, withNotification: true });
    for (let i = 0; i < 3; i++) await settle();
    assert.equal(await page.window.Notification.requestPermission(() => assert.fail('callback')), answer);
    assert.equal(page.window.Notification.permission, stored);
    assert.equal(page.window.Notification.requestPermission.length, 0);
  }
});

test('new Notification sends the page options, with the title set and frozen', async () => {
  const shell = notificationShell({ is_permission_granted: true, notify: null });
  const page = loadPage('linux', { answer: shell.answer, withNotification: true });
  const { Notification } = page.window;
  for (let i = 0; i < 3; i++) await settle();
  shell.sent.length = 0;

  const options = page.run('({ body: "Hôm nay: Akkusativ", silent: true })');
  const made = new Notification('Bài học mới', options);
  assert.deepEqual(Object.keys(made), []);
  assert.equal(Object.isFrozen(options), true);
  assert.equal(Notification('Không có new'), undefined);
  page.run('Notification(undefined, { body: "Chỉ có nội dung" })');
  page.run('Notification("Không tùy chọn", 0)');
  for (let i = 0; i < 3; i++) await settle();

  assert.equal(Object.isFrozen(options), true);
  assert.equal(options.title, 'Bài học mới');
  assert.deepEqual(shell.sent, [
    { command: 'plugin:notification|notify',
      body: { options: { body: 'Hôm nay: Akkusativ', silent: true, title: 'Bài học mới' } } },
    { command: 'plugin:notification|notify', body: { options: { title: 'Không có new' } } },
    { command: 'plugin:notification|notify', body: { options: { body: 'Chỉ có nội dung' } } },
    { command: 'plugin:notification|notify', body: { options: { title: 'Không tùy chọn' } } },
  ]);
  assert.deepEqual(Object.keys(Notification).sort(), ['permission', 'requestPermission']);
});
