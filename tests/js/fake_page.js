// A small stand-in for a web page: enough of `window` and `document` for the start-up
// scripts, with every call that leaves the page recorded for the tests.
'use strict';

const vm = require('node:vm');
const { randomBytes } = require('node:crypto');

class FakeElement {
  constructor(attributes = {}, parent = null) {
    this.attributes = new Map(Object.entries(attributes));
    this.parent = parent;
    this.dispatched = [];
  }

  getAttribute(name) {
    return this.attributes.has(name) ? this.attributes.get(name) : null;
  }

  dispatchEvent(event) {
    this.dispatched.push(event);
    for (const listener of this.listeners || []) listener(event);
    return !event.defaultPrevented;
  }

  addEventListener(_type, listener) {
    (this.listeners ||= []).push(listener);
  }
}

class FakeDocument {
  constructor() {
    this.listeners = new Map();
    this.elementAtPoint = null;
    this.pointsAsked = [];
    this.dispatched = [];
  }

  addEventListener(type, listener, options) {
    if (!this.listeners.has(type)) this.listeners.set(type, []);
    this.listeners.get(type).push({ listener, options });
  }

  // Runs the listeners of `type` in order, honouring stopImmediatePropagation.
  fire(type, init) {
    const event = {
      type,
      button: 0,
      detail: 1,
      clientX: 0,
      clientY: 0,
      ...init,
      defaultPrevented: false,
      immediateStopped: false,
      preventDefault() {
        this.defaultPrevented = true;
      },
      stopImmediatePropagation() {
        this.immediateStopped = true;
      },
    };
    for (const { listener } of this.listeners.get(type) || []) {
      if (event.immediateStopped) break;
      listener(event);
    }
    return event;
  }

  elementFromPoint(x, y) {
    this.pointsAsked.push([x, y]);
    return this.elementAtPoint;
  }

  dispatchEvent(event) {
    this.dispatched.push(event);
    return !event.defaultPrevented;
  }
}

// A response as the page's fetch returns it: a real one, so that the client's own
// copies of the Response and Headers methods work on it. A byte body gets no type of
// its own.
function fakeResponse({ headers = {}, body = '' }) {
  return new Response(Buffer.from(body), { headers });
}

// Answers every command with `null`, as a successful shell would.
function answerNull() {
  return fakeResponse({
    headers: { 'Bridge-Response': 'ok', 'Content-Type': 'application/json' },
    body: 'null',
  });
}

// `answer(request)` gives the response (or throws / rejects) for each request;
// `randomWords(array)`, if given, fills what the page's random source is asked for.
function makePage({ answer = answerNull, randomWords } = {}) {
  const log = { warn: [], error: [], log: [] };
  const requests = [];
  const posted = [];
  const history = [];
  const document = new FakeDocument();
  const windowListeners = new Map();

  const context = {
    console: {
      warn: (...args) => log.warn.push(args),
      error: (...args) => log.error.push(args),
      log: (...args) => log.log.push(args),
    },
    crypto: {
      getRandomValues(array) {
        if (randomWords) {
          randomWords(array);
          return array;
        }
        for (let i = 0; i < array.length; i++) array[i] = randomBytes(4).readUInt32LE(0);
        return array;
      },
    },
    setTimeout,
    // The page's web platform classes, node's own: page code may replace their members.
    Response,
    Headers,
    Blob,
    File,
    FormData,
    URLSearchParams,
    ReadableStream,
    document,
    screenX: 100,
    screenY: 200,
    history: {
      back: () => history.push('back'),
      forward: () => history.push('forward'),
    },
    webkit: { messageHandlers: { ipc: { postMessage: (text) => posted.push(text) } } },
    fetch: async (url, init) => {
      requests.push({ url, ...init });
      return answer({ url, ...init });
    },
    addEventListener(type, listener, options) {
      if (!windowListeners.has(type)) windowListeners.set(type, []);
      windowListeners.get(type).push({ listener, options });
    },
  };
  context.window = context;
  context.top = context;
  vm.createContext(context);
  // Made inside the page so that its events belong to the page's own realm.
  context.MouseEvent = vm.runInContext(
    `(class MouseEvent {
       constructor(type, init) {
         this.type = type;
         this.init = init;
         this.defaultPrevented = false;
         Object.assign(this, init);
       }
       preventDefault() { this.defaultPrevented = true; }
     })`,
    context,
  );

  return {
    context,
    window: context,
    document,
    log,
    requests,
    posted,
    history,
    FakeElement,
    // One script as the web view injects it: its own evaluation, its failure its own.
    inject(source) {
      try {
        vm.runInContext(source, context);
        return undefined;
      } catch (error) {
        return error;
      }
    },
    run(source) {
      return vm.runInContext(source, context);
    },
    fireWindow(type, init) {
      const event = {
        type,
        ...init,
        defaultPrevented: false,
        preventDefault() {
          this.defaultPrevented = true;
        },
      };
      for (const { listener } of windowListeners.get(type) || []) listener(event);
      return event;
    },
    windowListeners,
  };
}

// Lets pending promise reactions and fetch answers run.
function settle() {
  return new Promise((resolve) => setImmediate(resolve));
}

module.exports = { makePage, fakeResponse, answerNull, settle, FakeElement };
