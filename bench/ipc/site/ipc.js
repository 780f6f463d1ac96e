// The page-bridge benchmark's measurement loop, run alike in the application (its bridge's invoke) and in the bare
// program (its own scheme and message handler). The two programs run side by side and measure by turns: before
// each step the page fetches /turn?program=P&step=N, which the site answers when it is this page's turn, so the
// two never measure at the same time and both see the same machine.
// Query: program=ours|bare|protocol, transport=scheme|message, calls=N per latency block, blocks=N, warmup=N,
// sizes=BYTES,..., reps=N,... (one count per size). Steps, in order: the warm-up; the latency blocks; for each size,
// its count of times a move page → native ("up", the sink command) and one native → page ("down", the source
// command).
// Each step is reported as "step" {program, step, kind, ...}:
//   warmup   {clock}: the performance.now() step in ms
//   latency  {samples, seconds}: each sequential small echo call's round trip in ms, and the block's duration
//   up/down  {size, seconds}
// then "done" {program, ipcFetches, ipcRefused}: the calls that went to the ipc scheme, and how many of those were
// refused; "error" {program, text} stops the page.
(function () {
  const params = new URLSearchParams(location.search);
  const program = params.get('program');
  const transport = params.get('transport');
  const calls = Number(params.get('calls') ?? 250);
  const blocks = Number(params.get('blocks') ?? 8);
  const warmup = Number(params.get('warmup') ?? 100);
  const sizes = (params.get('sizes') ?? '').split(',').filter(Boolean).map(Number);
  const reps = (params.get('reps') ?? '').split(',').filter(Boolean).map(Number);

  const pageFetch = window.fetch.bind(window);
  const report = (name, data) => pageFetch('/report?' + encodeURIComponent(JSON.stringify({ name, data })));
  let step = 0;
  async function turn() {
    const answer = await pageFetch(`/turn?program=${program}&step=${step}`);
    if (answer.status !== 204) throw new Error('no turn for step ' + step);
  }
  const done = (kind, data) => report('step', { program, step: step++, kind, ...data });

  // Counts the application's requests on its ipc scheme; for the message transport it refuses them, which makes
  // the bridge switch to window.ipc.postMessage for the rest of the page's life at the first call. The bare
  // program's scheme calls go through it too, so that both pay for it alike.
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
    if (program === 'ours') return applicationCall();
    if (transport === 'message') return bareMessageCall();
    return bareSchemeCall(program === 'protocol');
  }

  // WebKit coarsens performance.now() to 1 ms unless the page is cross-origin isolated (then 20 us).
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

  async function latencyBlock(call, first) {
    const samples = [];
    const start = performance.now();
    for (let i = first; i < first + calls; i++) {
      const t0 = performance.now();
      const answer = await call('echo', { value: 'ping', seq: i });
      samples.push(performance.now() - t0);
      if (answer?.seq !== i) throw new Error('echo answered ' + JSON.stringify(answer) + ' for call ' + i);
    }
    return { samples: samples.map((ms) => Math.round(ms * 1000) / 1000), seconds: (performance.now() - start) / 1000 };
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

  async function timed(action) {
    const start = performance.now();
    const result = await action();
    return [(performance.now() - start) / 1000, result];
  }

  async function run() {
    const call = chooseCall();
    await turn();
    for (let i = 0; i < warmup; i++) await call('echo', { value: 'ping', seq: -1 });
    await done('warmup', { clock: clockStep() });
    for (let b = 0; b < blocks; b++) {
      await turn();
      await done('latency', await latencyBlock(call, b * calls));
    }
    for (const [s, size] of sizes.entries()) {
      const bytes = patternBytes(size);
      for (let r = 0; r < (reps[s] ?? 3); r++) {
        await turn();
        const [up, count] = await timed(() => call('sink', bytes));
        if (count !== size) throw new Error(`sink counted ${count} bytes of ${size}`);
        await done('up', { size, seconds: up });
        await turn();
        const [down, answer] = await timed(() => call('source', { size }));
        checkBytes(answer, size);
        await done('down', { size, seconds: down });
      }
    }
    await report('done', { program, ...counts });
  }

  addEventListener('load', () => run().catch((error) => report('error', { program, text: String(error?.stack ?? error) })));
})();
