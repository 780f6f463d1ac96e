// The page-bridge soak: many calls and channel messages through the application's bridge on one transport, each
// answer checked against its request. After a warm-up and after each quarter of the work the page reports a mark
// and waits for its turn (GET /turn?program=soak&step=N), so that the benchmark reads the application's memory
// while the page is idle.
// Query: program=ours|bare, transport=scheme|message, sequential=N, concurrent=N, messages=N (channel messages),
// warmup=N. The bare WebKitGTK program (bench/ipc/BareIpc.cpp) is the baseline: the same work through its own
// scheme, or its message handler answered through the message's reply, with channel messages evaluated in the
// page or, when large, fetched by the page, as the application's bridge does.
// Each quarter does a quarter of each: sequential echo calls, then concurrent ones (half answered on the main
// thread, half from the task pool), then channel streams of messages just under, at and over the limits of direct
// evaluation. Reports: "mark" {step, label, seconds, pendingCallbacks}; then "done" {faults, faultCount,
// strayAnswers, ipcFetches, ipcRefused}; "error" {text} stops the page.
(function () {
  const params = new URLSearchParams(location.search);
  const program = params.get('program') ?? 'ours';
  const transport = params.get('transport');
  const sequential = Number(params.get('sequential') ?? 100000);
  const concurrent = Number(params.get('concurrent') ?? 10000);
  const messages = Number(params.get('messages') ?? 10000);
  const warmup = Number(params.get('warmup') ?? 2000);
  const QUARTERS = 4;
  const STREAMS = 10;  // channels at a time in each quarter
  const DEADLINE_MS = 300000;

  const pageFetch = window.fetch.bind(window);
  const report = (name, data) => pageFetch('/report?' + encodeURIComponent(JSON.stringify({ name, data })));

  // The application's bridge: invoke, channels, and the callbacks it keeps registered.
  function ours() {
    const bridge = window[NAMES.BRIDGE_OBJECT];
    const api = window[NAMES.GLOBAL_API_OBJECT];
    return {
      invoke: (command, payload) => bridge.invoke('plugin:bench|' + command, payload),
      // A channel: the argument that names it, and whether its end marker has unregistered it.
      channel(onMessage) {
        const channel = new api.core.Channel(onMessage);
        return { argument: channel, ended: () => !bridge.callbacks.has(channel.id) };
      },
      pending: () => bridge.callbacks.size,
    };
  }

  // The bare program's counterparts: a POST on its scheme, or a message answered through the reply; channel
  // messages come as __bareChannel(id, {message, index}) or __bareFetch(id, dataId, index), then an end marker
  // {end, index}, and are delivered in index order.
  function bare() {
    const schemeCall = async (command, payload) => {
      const response = await pageFetch('bare://localhost/' + command, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(payload),
      });
      return response.headers.get('Content-Type') === 'application/json' ? response.json() : response.arrayBuffer();
    };
    const messageCall = async (command, payload) => JSON.parse(
      await window.webkit.messageHandlers.barereply.postMessage(JSON.stringify({ cmd: command, payload })));
    const invoke = transport === 'message' ? messageCall : schemeCall;
    const channels = new Map();
    let nextChannel = 1;
    window.__bareChannel = (id, item) => {
      const channel = channels.get(id);
      channel.items.set(item.index, item);
      for (let next; (next = channel.items.get(channel.next)); channel.next += 1) {
        channel.items.delete(channel.next);
        if (next.end) {
          channels.delete(id);
          return;
        }
        channel.onMessage(next.message);
      }
    };
    window.__bareFetch = (id, dataId, index) => invoke('fetch', { id: dataId }).then(
      (message) => window.__bareChannel(id, { message, index }));
    return {
      invoke,
      channel(onMessage) {
        const id = nextChannel++;
        channels.set(id, { next: 0, items: new Map(), onMessage });
        return { argument: id, ended: () => !channels.has(id) };
      },
      pending: () => channels.size,
    };
  }

  const { invoke, channel: openChannel, pending } = program === 'bare' ? bare() : ours();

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
    const channel = openChannel((message) => received.push(message));
    const answer = await invoke('stream', { channel: channel.argument, first, count });
    if (answer !== count) fault(`the stream of messages ${first}… answered ${JSON.stringify(answer)}`);
    // The end marker unregisters the channel once every message before it has been delivered.
    if (!(await until(channel.ended, DEADLINE_MS))) {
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
      step, label, seconds: (performance.now() - started) / 1000, pendingCallbacks: pending(),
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
