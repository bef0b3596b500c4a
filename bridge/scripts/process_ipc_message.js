// Turns one command payload into a content type and body data: the bytes of a binary
// value, in a Uint8Array of its own, or else JSON text, with maps, byte arrays and
// values that know their own wire form converted on the way.
//
// Page code may replace any global or prototype member, so every built-in used here
// is taken at install, and the kind of a value is told by the built-ins that read its
// internal slots. The body is therefore always a Uint8Array made here or a string:
// nothing the page made is ever handed to fetch. A Blob, File, FormData, stream or
// URLSearchParams has no bytes this code can take synchronously; it is JSON like any
// other object (`{}`), on the scheme and the message post alike.
(function () {
  const apply = Reflect.apply;
  const ownDescriptor = Reflect.getOwnPropertyDescriptor;
  const hasOwn = Object.prototype.hasOwnProperty;
  const createObject = Object.create;
  const setPrototype = Reflect.setPrototypeOf;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const isArray = Array.isArray;
  const Bytes = Uint8Array;
  const List = Array;
  const getter = (prototype, name) => ownDescriptor(prototype, name).get;
  const tagKey = Symbol.toStringTag;
  const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
  const typedArrayName = getter(typedArrayPrototype, Symbol.toStringTag);
  const typedArrayBuffer = getter(typedArrayPrototype, 'buffer');
  const typedArrayOffset = getter(typedArrayPrototype, 'byteOffset');
  const typedArrayLength = getter(typedArrayPrototype, 'byteLength');
  const dataViewBuffer = getter(DataView.prototype, 'buffer');
  const dataViewOffset = getter(DataView.prototype, 'byteOffset');
  const dataViewLength = getter(DataView.prototype, 'byteLength');
  const bufferLength = getter(ArrayBuffer.prototype, 'byteLength');
  const copyBytes = typedArrayPrototype.set;
  const mapSize = getter(Map.prototype, 'size');
  const mapEntries = Map.prototype.entries;
  const nextMapEntry = Object.getPrototypeOf(new Map().entries()).next;
  const findText = String.prototype.indexOf;
  const sliceText = String.prototype.slice;
  const randomSource = window.crypto;
  const randomValues = randomSource.getRandomValues;
  const TypeErrorClass = TypeError;

  // Whether `value` has the internal slot the built-in getter `read` needs; the getter
  // throws on anything else. The tag only picks the candidates, so that ordinary objects
  // cost no exception: page code can hide its own Map or ArrayBuffer behind another tag
  // (it is then JSON like any object), but cannot pass another object off as one.
  function hasSlot(value, tag, read) {
    if (value[tagKey] !== tag) {
      return false;
    }
    try {
      apply(read, value, []);
      return true;
    } catch {
      return false;
    }
  }

  function isObject(value) {
    return value !== null && (typeof value === 'object' || typeof value === 'function');
  }

  // A Uint8Array over the bytes a genuine ArrayBuffer or view covers; undefined for
  // anything else.
  function bytesView(value) {
    if (isView(value)) {
      if (apply(typedArrayName, value, []) !== undefined) {
        return new Bytes(
          apply(typedArrayBuffer, value, []),
          apply(typedArrayOffset, value, []),
          apply(typedArrayLength, value, []),
        );
      }
      return new Bytes(
        apply(dataViewBuffer, value, []),
        apply(dataViewOffset, value, []),
        apply(dataViewLength, value, []),
      );
    }
    if (isObject(value) && hasSlot(value, 'ArrayBuffer', bufferLength)) {
      return new Bytes(value);
    }
    return undefined;
  }

  // A view of the client's own over the same bytes, so the page's object never is the
  // body. fetch copies a buffer body when it takes it, so sharing the memory is safe;
  // bytes in shared memory, which fetch refuses, are copied into a buffer of their own.
  function binaryBytes(value) {
    const view = bytesView(value);
    if (view === undefined) {
      return undefined;
    }
    if (hasSlot(apply(typedArrayBuffer, view, []), 'ArrayBuffer', bufferLength)) {
      return view;
    }
    const bytes = new Bytes(apply(typedArrayLength, view, []));
    apply(copyBytes, bytes, [view]);
    return bytes;
  }

  // The value of an own data property; undefined for an accessor or a missing one.
  function ownValue(object, key) {
    const descriptor = ownDescriptor(object, key);
    if (descriptor === undefined || !apply(hasOwn, descriptor, ['value'])) {
      return undefined;
    }
    return descriptor.value;
  }

  function isByte(value) {
    return typeof value === 'number' && value >= 0 && value <= 255 && value % 1 === 0;
  }

  // An array whose elements are all its own integers 0 to 255, as bytes. Anything else
  // (a hole, a getter, any other value) is left to JSON, which keeps every value.
  function arrayBytes(value) {
    if (!isArray(value)) {
      return undefined;
    }
    const length = ownValue(value, 'length');
    if (!(typeof length === 'number' && length >= 0 && length <= 0xffffffff && length % 1 === 0)) {
      return undefined;
    }
    for (let i = 0; i < length; i++) {
      if (!isByte(ownValue(value, i))) {
        return undefined;
      }
    }
    // Read again into the copy: a proxy may answer differently the second time.
    const bytes = new Bytes(length);
    for (let i = 0; i < length; i++) {
      const byte = ownValue(value, i);
      if (!isByte(byte)) {
        return undefined;
      }
      bytes[i] = byte;
    }
    return bytes;
  }

  // JSON reads `toJSON` and, for arrays, nothing else from the prototype: these results
  // have none, so what they hold is what is written.
  function byteList(view) {
    const length = apply(typedArrayLength, view, []);
    const list = new List(length);
    setPrototype(list, null);
    for (let i = 0; i < length; i++) {
      list[i] = view[i];
    }
    return list;
  }

  // Long arrays of plain values (numbers, strings, booleans, null, undefined): JSON
  // would call the replacer once per element, for nothing, since it returns such a
  // value as it is. The replacer instead copies the elements, reading each once as
  // JSON would, and writes the copy with JSON alone; the array's place in the text
  // holds a marker string until then. Markers carry 128 random bits drawn for each
  // message, so no page value can pass for one. At the first element of another kind
  // the array is left to JSON as it is (which reads the elements read so far again).
  const kListMinimum = 64;

  const words = new Uint32Array(4);

  function newMarker() {
    apply(randomValues, randomSource, [words]);
    return `\u0001${words[0]}.${words[1]}.${words[2]}.${words[3]}`;
  }

  function isPlain(value) {
    const type = typeof value;
    return type === 'number' || type === 'string' || type === 'boolean' || value == null;
  }

  function listText(list, writer) {
    const length = list.length;
    if (typeof length !== 'number' || !(length >= kListMinimum && length <= 0xffffffff)) {
      return list;
    }
    const values = new List(length);
    setPrototype(values, null);
    for (let i = 0; i < length; i++) {
      const value = list[i];
      if (!isPlain(value)) {
        return list;
      }
      values[i] = value;
    }
    if (writer.marker === undefined) {
      writer.marker = newMarker();
      writer.texts = new List(0);
      setPrototype(writer.texts, null);
    }
    writer.texts[writer.texts.length] = stringify(values);
    return writer.marker;
  }

  // The text with each marker, in order, replaced by the list text it stands for.
  function withLists(text, writer) {
    if (writer.marker === undefined) {
      return text;
    }
    const quoted = stringify(writer.marker);
    let out = '';
    let from = 0;
    for (let i = 0; i < writer.texts.length; i++) {
      const at = apply(findText, text, [quoted, from]);
      if (at < 0) {
        throw new TypeErrorClass('the command payload could not be encoded');
      }
      out += apply(sliceText, text, [from, at]) + writer.texts[i];
      from = at + quoted.length;
    }
    return out + apply(sliceText, text, [from]);
  }

  function mapObject(map) {
    const object = createObject(null);
    const entries = apply(mapEntries, map, []);
    for (;;) {
      const step = apply(nextMapEntry, entries, []);
      if (step.done) {
        return object;
      }
      object[step.value[0]] = step.value[1];
    }
  }

  function replaceMember(writer, member) {
    if (member === null || typeof member !== 'object') {
      return member;
    }
    if (hasSlot(member, 'Map', mapSize)) {
      return mapObject(member);
    }
    if (
      apply(typedArrayName, member, []) === 'Uint8Array' ||
      hasSlot(member, 'ArrayBuffer', bufferLength)
    ) {
      return byteList(bytesView(member));
    }
    if ('__BRIDGE_TO_IPC_KEY__' in member) {
      return member.__BRIDGE_TO_IPC_KEY__();
    }
    if (isArray(member)) {
      return listText(member, writer);
    }
    return member;
  }

  function jsonText(value) {
    // `marker` and `texts` are set when the first list is written.
    const writer = createObject(null);
    const text = stringify(value, (_key, member) => replaceMember(writer, member));
    return text === undefined ? text : withLists(text, writer);
  }

  return function processIpcMessage(value) {
    const bytes = binaryBytes(value) || arrayBytes(value);
    if (bytes !== undefined) {
      return { contentType: 'application/octet-stream', data: bytes };
    }
    return { contentType: 'application/json', data: jsonText(value) };
  };
})()
