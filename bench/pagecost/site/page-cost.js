// The measurement loop: sequential small echo calls, each awaited, through the application's invoke and through
// the bare program's fetch call (as in the page-bridge benchmark's reference, with the wire protocol's headers).
// Leaves in `results` the mean µs per call of the best of three rounds; the program sets WARMUP and CALLS.
var results = {};
(async () => {
  const bridge = window[NAMES.BRIDGE_OBJECT];
  const ours = (command, payload) => bridge.invoke('plugin:bench|' + command, payload);
  const key = 'k'.repeat(20);
  let next = 1;
  const id = () => (Math.imul(0x9e3779b9, next++) | 0x80000000) >>> 0;
  const bare = async (command, payload) => {
    const response = await fetch('bare://localhost/' + command, {
      method: 'POST',
      headers: {
        'Content-Type': 'application/json',
        [NAMES.CALLBACK_HEADER]: String(id()),
        [NAMES.ERROR_HEADER]: String(id()),
        [NAMES.INVOKE_KEY_HEADER]: key,
      },
      body: JSON.stringify(payload),
    });
    if (response.headers.get(NAMES.RESPONSE_STATUS_HEADER) !== 'ok') throw new Error('the call failed');
    return response.headers.get('Content-Type') === 'application/json' ? response.json() : response.arrayBuffer();
  };
  async function round(call, count) {
    const start = nativeNow();
    for (let i = 0; i < count; i++) {
      const answer = await call('echo', { value: 'ping', seq: i });
      if (answer?.seq !== i) throw new Error('echo answered ' + JSON.stringify(answer) + ' for call ' + i);
    }
    return ((nativeNow() - start) * 1000) / count;
  }
  for (const [name, call] of [['ours', ours], ['bare', bare]]) {
    await round(call, WARMUP);
    results[name] = Math.min(await round(call, CALLS), await round(call, CALLS), await round(call, CALLS));
  }
})().catch((error) => {
  results.error = String(error);
});
