// Turns one command payload into a content type and body data. Binary values travel
// as they are; everything else becomes JSON text, with maps, byte arrays and values
// that know their own wire form converted on the way.
function processIpcMessage(value) {
  // An array travels as bytes only when every element is its own integer 0 to 255.
  // Anything else (a hole, a getter, any other value) is left to JSON, which keeps it.
  function isByteArray(array) {
    for (let i = 0; i < array.length; i++) {
      const descriptor = Object.getOwnPropertyDescriptor(array, i);
      const byte = descriptor && Object.hasOwn(descriptor, 'value') ? descriptor.value : undefined;
      if (!(typeof byte === 'number' && byte >= 0 && byte <= 255 && byte % 1 === 0)) {
        return false;
      }
    }
    return true;
  }

  if (
    value instanceof ArrayBuffer ||
    ArrayBuffer.isView(value) ||
    (Array.isArray(value) && isByteArray(value))
  ) {
    return { contentType: 'application/octet-stream', data: value };
  }
  const data = JSON.stringify(value, (_key, member) => {
    if (member instanceof Map) {
      return Object.fromEntries(member.entries());
    }
    if (member instanceof Uint8Array) {
      return Array.from(member);
    }
    if (member instanceof ArrayBuffer) {
      return Array.from(new Uint8Array(member));
    }
    if (member !== null && typeof member === 'object' && '__BRIDGE_TO_IPC_KEY__' in member) {
      return member.__BRIDGE_TO_IPC_KEY__();
    }
    return member;
  });
  return { contentType: 'application/json', data };
}
