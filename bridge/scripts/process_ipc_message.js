// Turns one command payload into a content type and body data. Binary values travel
// as they are; everything else becomes JSON text, with maps, byte arrays and values
// that know their own wire form converted on the way.
function processIpcMessage(value) {
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) {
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
