// The event fan-out benchmark's measurement: the bridge's bare round trip (a small echo call of the benchmark set)
// and one emit through the global API to N listeners of this page, until the last listener has run.
// Query: fanouts=N,..., reps=emits per fan-out, roundtrips=echo calls, warmup=calls before measuring.
// Reports "done" {roundTrips: [ms], fanout: {N: [ms]}}, or "error" {text}.
(function () {
  const params = new URLSearchParams(location.search);
  const fanouts = (params.get('fanouts') ?? '1,10,100').split(',').map(Number);
  const reps = Number(params.get('reps') ?? 50);
  const roundTrips = Number(params.get('roundtrips') ?? 200);
  const warmup = Number(params.get('warmup') ?? 50);
  const report = (name, data) => fetch('/report?' + encodeURIComponent(JSON.stringify({ name, data })));
  const round = (ms) => Math.round(ms * 1000) / 1000;

  async function run() {
    const bridge = window[NAMES.BRIDGE_OBJECT];
    const { event } = window[NAMES.GLOBAL_API_OBJECT];
    for (let i = 0; i < warmup; i++) await bridge.invoke('plugin:bench|echo', { value: 'ping' });
    const trips = [];
    for (let i = 0; i < roundTrips; i++) {
      const t0 = performance.now();
      await bridge.invoke('plugin:bench|echo', { value: 'ping' });
      trips.push(round(performance.now() - t0));
    }
    const fanout = {};
    for (const n of fanouts) {
      let heard = 0;
      let last = null;
      const name = `fan-out-${n}`;
      for (let i = 0; i < n; i++) {
        await event.listen(name, () => {
          heard += 1;
          if (heard === n) last?.();
        });
      }
      const samples = [];
      for (let r = 0; r < warmup / 10 + reps; r++) {
        heard = 0;
        const all = new Promise((resolve) => { last = resolve; });
        const t0 = performance.now();
        await Promise.all([event.emit(name, { r }), all]);
        if (r >= warmup / 10) samples.push(round(performance.now() - t0));
      }
      fanout[n] = samples;
    }
    await report('done', { roundTrips: trips, fanout });
  }

  addEventListener('load', () => run().catch((error) => report('error', { text: String(error?.stack ?? error) })));
})();
