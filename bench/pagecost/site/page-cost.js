// The measurement loop: sequential small echo calls, each awaited, through the application's invoke and through
// the bare program's fetch call with the wire protocol's headers (the page-bridge benchmark's reference).
// Leaves in `results` the mean µs per call of the best of three rounds; the program sets WARMUP and CALLS.
var results = {};
(async () => {
  const bridge = window[NAMES.BRIDGE_OBJECT];
  const ours = (command, payload) => bridge.invoke('plugin:bench|' + command, payload);
  const bare = bareSchemeCall(true);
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
