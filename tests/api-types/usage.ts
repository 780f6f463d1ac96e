// A site script written against the declarations: it must type-check under strict settings.
async function demo(): Promise<void> {
  const api = window.__TRELMARK__;
  if (!api) return;
  const version: string = await api.app.getVersion();
  const w = api.window.getCurrentWindow();
  await w.setTitle(`Trelmark ${version}`);
  const size = await w.innerSize();
  console.log(size.toLogical(2).width);
  const menu = await api.menu.Menu.new({ items: [{ id: 'quit', text: 'Quit', action: (id) => console.log(id) }] });
  await api.tray.TrayIcon.new({ menu, tooltip: 'Trelmark' });
  const stop = await api.event.listen<{ n: number }>('ping', (e) => console.log(e.payload.n));
  await stop();
  api.notification.sendNotification({ title: 'Hello', body: 'from the page' });
  await api.shell.open('https://example.org');
  const update = await api.updater.check();
  await update?.downloadAndInstall((event) => { if (event.event === 'Progress') console.log(event.data.chunkLength); });
  const sep: string = api.path.sep();
  console.log(sep, api.event.TrelmarkEvent.WINDOW_RESIZED, api.core.isTrelmark());
}
demo();
