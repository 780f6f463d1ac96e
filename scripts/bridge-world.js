// Runs in the separate script world that can reach the native "ipc" message handler: relays the texts that the
// page's window.ipc.postMessage dispatches as DOM events, each with the URL of the document it came from, and hands
// the handler's answer (the JSON text [callback id, value], or null for none) back to the page as a DOM event. This
// world's location object is out of the page's reach, and it belongs to this document even while a navigation to
// another page is under way, so the native side checks the caller that really posted. The message is one string,
// the URL, a line feed and the text (a serialized URL holds no line feed): a string crosses to the native side
// far faster than an object. No runtime placeholders.
document.addEventListener('@IPC_DOM_EVENT@', (event) => {
  if (typeof event.detail !== 'string') return;
  window.webkit.messageHandlers.ipc.postMessage(window.location.href + '\n' + event.detail).then(
    (answer) => {
      if (typeof answer !== 'string') return;
      document.dispatchEvent(new CustomEvent('@IPC_ANSWER_DOM_EVENT@', { detail: answer }));
    },
    () => {},
  );
});
