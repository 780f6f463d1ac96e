// The page-bridge soak: many calls and channel messages through the application's bridge on one transport, each
// answer checked against its request. After a warm-up and after each quarter of the work the page reports a mark
// and waits for its turn (GET /turn?program=soak&step=N), so that the benchmark reads the application's memory
// while the page is idle.
// Query: transport=scheme|message, sequential=N, concurrent=N, messages=N (channel messages), warmup=N.
// Each quarter does a quarter of each: sequential echo calls, then concurrent ones (half answered on the main
// thread, half from the task pool), then channel streams of messages just under, at and over the limits of direct
// evaluation. Reports: "mark" {step, label, seconds, pendingCallbacks}; then "done" {faults, faultCount,
// strayAnswers, ipcFetches, ipcRefused}; "error" {text} stops the page.
(function () {
  const params = new URLSearchParams(location.search);
  const transport = params.get('transport');
  const sequential = Number(params.get('sequential') ?? 100000);
  const concurrent = Number(params.get('concurrent') ?? 10000);
  const messages = Number(params.get('messages') ?? 10000);
  const warmup = Number(params.get('warmup') ?? 2000);
  const QUARTERS = 4;
  const STREAMS = 10;  // channels at a time in each quarter
  const DEADLINE_MS = 300000;

  const bridge = window[NAMES.BRIDGE_OBJECT];
  const api = window[NAMES.GLOBAL_API_OBJECT];
  const pageFetch = window.fetch.bind(window);
  const report = (name, data) => pageFetch('/report?' + encodeURIComponent(JSON.stringify({ name, data })));
  const invoke = (command, payload) => bridge.invoke('plugin:bench|' + command, payload);

  // Requests on the ipc scheme; for the message transport they are refused, which moves the bridge to
  // window.ipc.postMessage for the rest of the page's life at the first call.
  const counts = { ipcFetches: 0, ipcRefused: 0 };
  window.fetch = (input, init) => {
    if (String(input instanceof Request ? input.url : input).startsWith(NAMES.IPC_SCHEME + ':')) {
      counts.ipcFetches += 1;
      if (transport === 'message') {
        counts.ipcRefused += 1;
        return Promise.reject(new TypeError('the soak keeps this page off the ipc scheme'));
      }
    }
    return pageFetch(input, init);
  };

  const faults = [];
  let faultCount = 0;
  function fault(text) {
    faultCount += 1;
    if (faults.length < 20) faults.push(text);
  }
  // An answer that comes twice, or to an id the page never made, finds no callback: the bridge then warns on the
  // console (the wording of scripts/invoke.js).
  let strayAnswers = 0;
  const warn = console.warn.bind(console);
  console.warn = (...args) => {
    if (String(args[0]).includes('no callback is registered under id')) strayAnswers += 1;
    else warn(...args);
  };

  function until(condition, ms) {
    return new Promise((done) => {
      const started = performance.now();
      (function poll() {
        if (condition()) return done(true);
        if (performance.now() - started > ms) return done(false);
        setTimeout(poll, 10);
      })();
    });
  }

  async function sequentialCalls(first, count) {
    for (let i = first; i < first + count; i++) {
      const answer = await invoke('echo', { seq: i, tag: 'sequential' });
      if (answer?.seq !== i || answer.tag !== 'sequential') {
        fault(`sequential call ${i} was answered with ${JSON.stringify(answer)}`);
      }
    }
  }

  async function concurrentCalls(first, count) {
    let settled = 0;
    for (let i = first; i < first + count; i++) {
      const command = i % 2 ? 'echo_pool' : 'echo';
      invoke(command, { seq: i, tag: command }).then(
        (answer) => {
          settled += 1;
          if (answer?.seq !== i || answer.tag !== command) {
            fault(`concurrent call ${i} was answered with ${JSON.stringify(answer)}`);
          }
        },
        (error) => {
          settled += 1;
          fault(`concurrent call ${i} failed: ${error}`);
        },
      );
    }
    if (!(await until(() => settled >= count, DEADLINE_MS))) {
      fault(`${count - settled} of the concurrent calls ${first}… were never answered`);
    }
  }

  // Message n of a stream, as the bench set's stream command makes it (EchoSet.h).
  const CYCLE = [[false, 100], [false, 8190], [false, 8191], [false, 8192], [false, 8193],
    [true, 10], [true, 1022], [true, 1023], [true, 1024], [true, 1025]];
  function checkMessage(message, n) {
    const [raw, size] = CYCLE[n % CYCLE.length];
    if (!raw) {
      const expected = `${n}:`.padEnd(size - 2, 'x');
      if (message !== expected) {
        fault(`channel message ${n}: ${String(message).slice(0, 40)}…, ${String(message).length + 2} bytes of JSON `
          + `for ${size}`);
      }
      return;
    }
    const bytes = message instanceof ArrayBuffer ? new Uint8Array(message) : message;
    let intact = bytes?.length === size;
    for (let k = 0; intact && k < size; k++) {
      intact = bytes[k] === (k < 4 ? Math.floor(n / 2 ** (8 * k)) & 0xff : (n + k) & 0xff);
    }
    if (!intact) fault(`channel message ${n}: ${bytes?.length} bytes, ${size} sent, or not the bytes sent`);
  }

  async function stream(first, count) {
    const received = [];
    const channel = new api.core.Channel((message) => received.push(message));
    const answer = await invoke('stream', { channel, first, count });
    if (answer !== count) fault(`the stream of messages ${first}… answered ${JSON.stringify(answer)}`);
    // The end marker unregisters the channel once every message before it has been delivered.
    if (!(await until(() => !bridge.callbacks.has(channel.id), DEADLINE_MS))) {
      fault(`the stream of messages ${first}… delivered ${received.length} of ${count} and no end`);
      return;
    }
    if (received.length !== count) fault(`the stream of messages ${first}… delivered ${received.length} of ${count}`);
    received.forEach((message, k) => checkMessage(message, first + k));
  }

  async function channelMessages(first, count) {
    const per = Math.ceil(count / STREAMS);
    const streams = [];
    for (let start = first; start < first + count; start += per) {
      streams.push(stream(start, Math.min(per, first + count - start)));
    }
    await Promise.all(streams);
  }

  let step = 0;
  const started = performance.now();
  async function mark(label) {
    await report('mark', {
      step, label, seconds: (performance.now() - started) / 1000, pendingCallbacks: bridge.callbacks.size,
    });
    const answer = await pageFetch(`/turn?program=soak&step=${step}`);
    if (answer.status !== 204) throw new Error('no turn for step ' + step);
    step += 1;
  }

  async function run() {
    await sequentialCalls(-warmup, warmup);
    await concurrentCalls(-warmup, warmup);
    await channelMessages(0, 200);
    await mark('start');
    for (let q = 0; q < QUARTERS; q++) {
      const part = (total) => [Math.floor((total * q) / QUARTERS), Math.floor((total * (q + 1)) / QUARTERS)];
      const [s0, s1] = part(sequential);
      await sequentialCalls(s0, s1 - s0);
      const [c0, c1] = part(concurrent);
      await concurrentCalls(c0, c1 - c0);
      const [m0, m1] = part(messages);
      await channelMessages(m0, m1 - m0);
      await mark(`quarter ${q + 1}`);
    }
    await report('done', { faults, faultCount, strayAnswers, ...counts });
  }

  addEventListener('load', () => run().catch((error) => report('error', { text: String(error?.stack ?? error) })));
})();
