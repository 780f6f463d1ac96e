// Helpers of the bridge test site's pages: reporting to the site's server, settling promises within a deadline,
// the probe command set's payloads, and watching the bridge's traffic.
'use strict';

const bridge = window[NAMES.BRIDGE_OBJECT];
const api = window[NAMES.GLOBAL_API_OBJECT];
const siteFetch = window.fetch.bind(window);

// One result for the test: GET /report?<JSON of {name, data}>, which the server records.
function report(name, data) {
  return siteFetch(`/report?${encodeURIComponent(JSON.stringify({ name, data }))}`, { cache: 'no-store' });
}

window.addEventListener('error', (event) => {
  report('page-error', `${event.message} at ${event.filename}:${event.lineno}`);
});
window.addEventListener('unhandledrejection', (event) => {
  report('page-error', `unhandled rejection: ${event.reason?.stack ?? event.reason}`);
});

// {state: 'resolved', value} or {state: 'rejected', reason}, or {state: 'pending'} when `ms` pass first.
function settle(promise, ms = 15000) {
  return new Promise((done) => {
    const timer = setTimeout(() => done({ state: 'pending' }), ms);
    promise.then(
      (value) => { clearTimeout(timer); done({ state: 'resolved', value }); },
      (reason) => { clearTimeout(timer); done({ state: 'rejected', reason: String(reason) }); },
    );
  });
}

// Resolves true as soon as `condition()` holds, false after `ms`.
function until(condition, ms = 15000) {
  return new Promise((done) => {
    const started = performance.now();
    (function poll() {
      if (condition()) return done(true);
      if (performance.now() - started > ms) return done(false);
      setTimeout(poll, 20);
    })();
  });
}

function ipcUrl(cmd) {
  return `${NAMES.IPC_SCHEME}://localhost/${encodeURIComponent(cmd)}`;
}

// The run's invoke key, read from the headers of one call that the transport sends.
async function captureInvokeKey() {
  let key = null;
  const original = window.fetch;
  window.fetch = function (resource, init) {
    key ??= new Headers(init?.headers).get(NAMES.INVOKE_KEY_HEADER);
    return original.call(this, resource, init);
  };
  await settle(bridge.invoke('plugin:resources|close', { rid: 0 }));
  window.fetch = original;
  return key;
}

// The probe's payloads (see ProbeSet.h): text repeats this 64-byte unit; byte k is (7k + seed) mod 256.
const TEXT_UNIT = '</script>\'q\' "dq" \\b\\ \t\n \u00e9\u20ac \u2028\ud83d\ude00abcdefghijklmnopqrstuvwxyz';
const probeText = (size) => TEXT_UNIT.repeat(size / 64);
function probeBytes(size, seed = 0) {
  const bytes = new Uint8Array(size);
  for (let k = 0; k < size; k += 1) bytes[k] = (7 * k + seed) & 255;
  return bytes;
}

// Describes bytes however they arrived (ArrayBuffer, typed array, or an array of numbers).
function describeBytes(value, seed = 0) {
  const container = value instanceof ArrayBuffer ? 'ArrayBuffer' : Array.isArray(value) ? 'Array' : typeof value;
  const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
  const size = bytes?.length ?? -1;
  let intact = size >= 0;
  for (let k = 0; intact && k < size; k += 1) intact = bytes[k] === ((7 * k + seed) & 255);
  return { container, size, intact };
}

// Records the command of every request on the ipc scheme and a summary of every message to the message handler;
// with `failFirstFetch` the first ipc request fails as a blocked request would.
function watchTraffic({ failFirstFetch = false } = {}) {
  const traffic = { fetches: [], messages: [] };
  const original = window.fetch;
  let failNext = failFirstFetch;
  window.fetch = function (resource, init) {
    const url = String(resource instanceof Request ? resource.url : resource);
    if (url.startsWith(`${NAMES.IPC_SCHEME}:`)) {
      traffic.fetches.push(decodeURIComponent(new URL(url).pathname.slice(1)));
      if (failNext) {
        failNext = false;
        return Promise.reject(new TypeError('blocked by the page under test'));
      }
    }
    return original.call(this, resource, init);
  };
  document.addEventListener(NAMES.IPC_DOM_EVENT, (event) => {
    const text = event.detail;
    if (text.length > 100000) return traffic.messages.push({ length: text.length });
    const message = JSON.parse(text);
    traffic.messages.push({
      cmd: message.cmd,
      blocked: message.options?.customProtocolIpcBlocked,
      keyed: typeof message[NAMES.INVOKE_KEY_MEMBER] === 'string',
    });
  });
  return traffic;
}
