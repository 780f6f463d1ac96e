// The demo page's script: the page API used for real, each card showing what came back. Only the global API
// object's name comes from names.js (the application's page-visible names); the rest is what a site would write.
'use strict';

const api = window[NAMES.GLOBAL_API_OBJECT];

function show(field, text, ok = true) {
  const element = document.querySelector(`[data-field="${field}"]`);
  element.textContent = text;
  element.classList.toggle('ok', ok);
  element.classList.toggle('failed', !ok);
}

async function step(field, body) {
  try {
    show(field, await body());
  } catch (error) {
    show(field, String(error), false);
  }
}

// The application's name and version.
const version = () => step('version', async () => `${await api.app.getName()} ${await api.app.getVersion()}`);

// An event to the native side and back to this page's listener, timed.
let pings = 0;
const roundTrip = () => step('events', () => new Promise((resolve, reject) => {
  const sent = performance.now();
  const number = ++pings;
  const timer = setTimeout(() => reject(new Error('no answer within 5 s')), 5000);
  api.event.once('demo://ping', (event) => {
    clearTimeout(timer);
    resolve(`#${event.payload.number} back in ${(performance.now() - sent).toFixed(1)} ms`);
  }).then(() => api.event.emit('demo://ping', { number }), reject);
}));

// A status-bar icon of the page's own, with a menu whose items act on this page.
let icon = null;
const statusIcon = () => step('tray', async () => {
  const { Image } = api.image;
  const { Menu } = api.menu;
  const png = new Uint8Array(await (await fetch('/icon.png')).arrayBuffer());
  const menu = await Menu.new({
    items: [
      { id: 'ping', text: 'Send an event round trip', action: () => roundTrip() },
      { id: 'notify', text: 'Send a notification', action: () => notify() },
    ],
  });
  icon = await api.tray.TrayIcon.new({ id: 'demo', tooltip: 'Trelmark demo', icon: await Image.fromBytes(png), menu });
  return `Icon "${icon.id}" with a menu of ${(await menu.items()).length} items`;
});

const notify = () => step('notification', async () => {
  await api.notification.sendNotification({ title: 'Hello from the Trelmark demo', body: 'Sent by the page, shown by your desktop.' });
  return `Sent at ${new Date().toLocaleTimeString()}`;
});

const openLink = () => step('link', async () => {
  await api.shell.open('https://trelmark.in/');
  return 'Handed to the browser';
});

document.querySelector('[data-action="ping"]').addEventListener('click', roundTrip);
document.querySelector('[data-action="notify"]').addEventListener('click', notify);
document.querySelector('[data-action="open"]').addEventListener('click', openLink);

(async () => {
  await Promise.all([version(), roundTrip(), statusIcon()]);
  // "?notify" sends the notification at once (the desktop screenshot of make screenshot opens the page so).
  if (new URLSearchParams(location.search).has('notify')) await notify();
  document.body.dataset.ready = 'true';
  // Tells the demo's server that the page is up (the screenshot script waits for it).
  fetch('/demo-ready', { cache: 'no-store' }).catch(() => {});
})();
