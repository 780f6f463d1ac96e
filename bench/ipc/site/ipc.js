// The page-bridge benchmark's measurement loop, run alike in the application (its bridge's invoke) and in the bare
// program (its own scheme and message handler). Reports go to the site as /report?{name, data}:
//   "latency"  {median, p95, callsPerSecond, batch, step}: sequential small echo calls (milliseconds per call;
//              calls per batch and the clock's step)
//   "payload"  {size, up, down}: median seconds to move `size` bytes page → native (sink) and native → page (source)
//   "done"     {ipcFetches, ipcRefused}: how many calls went to the ipc scheme, how many of those were refused
//   "error"    text: a failed or wrong answer; the page stops there
(function () {
  const params = new URLSearchParams(location.search);
  const transport = params.get('transport');
  const calls = Number(params.get('calls') ?? 1000);
  const warmup = Number(params.get('warmup') ?? 100);
  const sizes = (params.get('sizes') ?? '1048576,10485760').split(',').filter(Boolean).map(Number);
  const reps = Number(params.get('reps') ?? 5);

  const pageFetch = window.fetch.bind(window);
  const report = (name, data) => pageFetch('/report?' + encodeURIComponent(JSON.stringify({ name, data })));

  // Counts the application's requests on its ipc scheme; for the message transport it refuses them, which makes
  // the bridge switch to window.ipc.postMessage for the rest of the page's life at the first call.
  const counts = { ipcFetches: 0, ipcRefused: 0 };
  const ipcPrefix = NAMES.IPC_SCHEME + ':';
  window.fetch = (input, init) => {
    if (String(input instanceof Request ? input.url : input).startsWith(ipcPrefix)) {
      counts.ipcFetches += 1;
      if (transport === 'message') {
        counts.ipcRefused += 1;
        return Promise.reject(new TypeError('the benchmark keeps this page off the ipc scheme'));
      }
    }
    return pageFetch(input, init);
  };

  function applicationCall() {
    const bridge = window[NAMES.BRIDGE_OBJECT];
    return (command, payload) => bridge.invoke('plugin:bench|' + command, payload);
  }

  function bareSchemeCall() {
    return async (command, payload) => {
      const bytes = payload instanceof Uint8Array;
      const response = await pageFetch('bare://localhost/' + command, {
        method: 'POST',
        headers: { 'Content-Type': bytes ? 'application/octet-stream' : 'application/json' },
        body: bytes ? payload : JSON.stringify(payload),
      });
      return response.headers.get('Content-Type') === 'application/json' ? response.json() : response.arrayBuffer();
    };
  }

  function bareMessageCall() {
    const pending = new Map();
    let next = 1;
    window.__bareAnswer = (id, value) => {
      const resolve = pending.get(id);
      pending.delete(id);
      resolve(value);
    };
    return (command, payload) => new Promise((resolve) => {
      const id = next++;
      pending.set(id, resolve);
      const sent = payload instanceof Uint8Array ? Array.from(payload) : payload;
      window.webkit.messageHandlers.bare.postMessage(JSON.stringify({ id, cmd: command, payload: sent }));
    });
  }

  function chooseCall() {
    if (NAMES.BRIDGE_OBJECT in window) return applicationCall();
    return transport === 'message' ? bareMessageCall() : bareSchemeCall();
  }

  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];
  const percentile = (values, fraction) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.max(0, Math.ceil(fraction * sorted.length) - 1)];
  };

  // The clock's step: WebKit coarsens performance.now() to 1 ms unless the page is cross-origin isolated (then
  // 20 us); with a coarse clock calls are timed in batches and a sample is a batch's mean.
  function clockStep() {
    let smallest = Infinity;
    for (let i = 0; i < 50; i++) {
      const start = performance.now();
      let now = start;
      while (now === start) now = performance.now();
      smallest = Math.min(smallest, now - start);
    }
    return smallest;
  }

  async function latency(call) {
    const ping = (seq) => call('echo', { value: 'ping', seq });
    for (let i = 0; i < warmup; i++) await ping(-1);
    const step = clockStep();
    const batch = step <= 0.05 ? 1 : Math.ceil(step / 0.05);
    const samples = [];
    const start = performance.now();
    for (let done = 0; done < calls; done += batch) {
      const t0 = performance.now();
      for (let i = done; i < done + batch; i++) {
        const answer = await ping(i);
        if (answer?.seq !== i) throw new Error('echo answered ' + JSON.stringify(answer) + ' for call ' + i);
      }
      samples.push((performance.now() - t0) / batch);
    }
    const seconds = (performance.now() - start) / 1000;
    return { median: median(samples), p95: percentile(samples, 0.95), callsPerSecond: calls / seconds, batch, step };
  }

  function patternBytes(size) {
    const bytes = new Uint8Array(size);
    for (let k = 0; k < size; k++) bytes[k] = (7 * k) & 0xff;
    return bytes;
  }

  function checkBytes(value, size) {
    const bytes = value instanceof ArrayBuffer ? new Uint8Array(value) : value;
    if (!bytes || bytes.length !== size) throw new Error(`source answered ${bytes?.length} bytes for ${size}`);
    for (let k = 0; k < size; k++) {
      if (bytes[k] !== ((7 * k) & 0xff)) throw new Error(`source byte ${k} is ${bytes[k]}`);
    }
  }

  async function payload(call, size) {
    const bytes = patternBytes(size);
    const up = [];
    const down = [];
    for (let r = 0; r < reps; r++) {
      let t0 = performance.now();
      const count = await call('sink', bytes);
      up.push((performance.now() - t0) / 1000);
      if (count !== size) throw new Error(`sink counted ${count} bytes of ${size}`);
      t0 = performance.now();
      const answer = await call('source', { size });
      down.push((performance.now() - t0) / 1000);
      checkBytes(answer, size);
    }
    return { size, up: median(up), down: median(down) };
  }

  async function run() {
    const call = chooseCall();
    await report('latency', await latency(call));
    for (const size of sizes) {
      await report('progress', { payload: size });
      await report('payload', await payload(call, size));
    }
    await report('done', counts);
  }

  addEventListener('load', () => run().catch((error) => report('error', String(error?.stack ?? error))));
})();
