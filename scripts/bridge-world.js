// Runs in the separate script world that can reach the native "ipc" message handler: relays the texts that the
// page's window.ipc.postMessage dispatches as DOM events. No runtime placeholders.
document.addEventListener('@IPC_DOM_EVENT@', (event) => {
  if (typeof event.detail === 'string') window.webkit.messageHandlers.ipc.postMessage(event.detail);
});
