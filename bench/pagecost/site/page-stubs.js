// What the page scripts reach of a browser page, as cheap stand-ins: the window, the document's events, the
// random source, and a fetch that answers at once with the request's own body as JSON, as the echo command would.
var window = globalThis;
globalThis.document = { addEventListener() {}, dispatchEvent() {} };
globalThis.CustomEvent = class {
  constructor(type, init) {
    this.type = type;
    this.detail = init?.detail;
  }
};
globalThis.crypto = {
  getRandomValues(array) {
    for (let i = 0; i < array.length; i++) array[i] = (Math.random() * 4294967296) >>> 0;
    return array;
  },
};
globalThis.console = { log() {}, warn() {}, error() {} };
{
  const headers = new Map([['content-type', 'application/json'], [NAMES.RESPONSE_STATUS_HEADER.toLowerCase(), 'ok']]);
  const answer = (body) => ({
    headers: { get: (name) => headers.get(name.toLowerCase()) ?? null },
    json: () => Promise.resolve(JSON.parse(body)),
    arrayBuffer: () => Promise.resolve(new ArrayBuffer(0)),
  });
  globalThis.fetch = (url, init) => Promise.resolve(answer(init.body));
}
