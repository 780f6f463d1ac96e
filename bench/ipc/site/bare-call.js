// The bare program's call on its own custom scheme, for the page-bridge benchmark's page and the page-cost benchmark.
// With `protocol` it carries what the application's wire protocol carries on each call: the three request headers
// besides the content type, and the response's status header, exposed to the page and read by it.
function bareSchemeCall(protocol) {
  // As long as the application's key; ids of as many digits as its random 32-bit ones.
  const key = 'k'.repeat(20);
  let next = 1;
  const id = () => (Math.imul(0x9e3779b9, next++) | 0x80000000) >>> 0;
  const headersFor = protocol
    ? (type) => ({
      'Content-Type': type,
      [NAMES.CALLBACK_HEADER]: String(id()),
      [NAMES.ERROR_HEADER]: String(id()),
      [NAMES.INVOKE_KEY_HEADER]: key,
    })
    : (type) => ({ 'Content-Type': type });
  return async (command, payload) => {
    const bytes = payload instanceof Uint8Array;
    const response = await fetch('bare://localhost/' + command, {
      method: 'POST',
      headers: headersFor(bytes ? 'application/octet-stream' : 'application/json'),
      body: bytes ? payload : JSON.stringify(payload),
    });
    if (protocol && response.headers.get(NAMES.RESPONSE_STATUS_HEADER) !== 'ok') throw new Error('the call failed');
    return response.headers.get('Content-Type') === 'application/json' ? response.json() : response.arrayBuffer();
  };
}
