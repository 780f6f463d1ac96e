// Test-only, injected into every page of the main window: on the application's offline page (an about:blank
// document) it tries the bridge and reports what the page shows to the observer on plain HTTP; it clicks Retry
// when the observer names this page. Site pages report to their own server themselves.
const observer = '@OBSERVER@';
if (window.location.href === 'about:blank') {
  const id = Math.random().toString(36).slice(2);
  const send = (name, data) => fetch(`${observer}/report?${encodeURIComponent(JSON.stringify({ name, data }))}`,
    { mode: 'no-cors', cache: 'no-store' }).catch(() => {});
  const settle = (promise, ms = 10000) => new Promise((done) => {
    const timer = setTimeout(() => done('pending'), ms);
    promise.then((value) => { clearTimeout(timer); done({ resolved: value }); },
      (reason) => { clearTimeout(timer); done({ rejected: String(reason) }); });
  });
  window.addEventListener('DOMContentLoaded', async () => {
    const retry = document.getElementById('retry');
    const bridge = window['@BRIDGE_OBJECT@'];
    // What the site is granted (and one command it is not): the offline page must get none of it, first on the
    // ipc scheme, then through the message handler, which the transport uses once a request on the scheme failed.
    const tryAll = async () => {
      const outcomes = {};
      for (const [cmd, args] of [
        ['plugin:app|version', {}],
        ['plugin:notification|notify', { options: { title: 'from the offline page' } }],
        ['plugin:shell|open', { path: 'https://example.org/' }],
        ['plugin:event|emit', { event: 'x', payload: null }],
        ['plugin:window|title', { label: 'main' }],
        ['plugin:autostart|enable', {}],
      ]) {
        outcomes[cmd] = bridge ? await settle(bridge.invoke(cmd, args)) : 'no bridge';
      }
      return outcomes;
    };
    const calls = await tryAll();
    const pageFetch = window.fetch;
    window.fetch = function (resource, init) {
      if (String(resource).startsWith('ipc:')) return Promise.reject(new TypeError('blocked by the test'));
      return pageFetch.call(this, resource, init);
    };
    const messageCalls = await tryAll();
    window.fetch = pageFetch;
    await send('offline', {
      id,
      kind: document.body.dataset.kind,
      heading: document.querySelector('h1')?.textContent,
      message: document.querySelector('.message')?.textContent,
      detail: document.querySelector('.detail')?.textContent,
      retry: retry?.textContent,
      address: retry?.dataset.retryUrl,
      origin: window.origin,
      calls,
      messageCalls,
    });
    // Clicks Retry once the observer names this page.
    (async function poll() {
      try {
        const wanted = await (await fetch(`${observer}/click`, { cache: 'no-store' })).json();
        if (wanted.page === id) {
          await send('clicked', { id });
          retry.click();
          return;
        }
      } catch (error) {
        // the observer's answer is not there yet
      }
      setTimeout(poll, 200);
    })();
  });
}
