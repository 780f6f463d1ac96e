// Lets the page's event API drop the callback of a listener before asking the native side to forget it.
// No runtime placeholders.
Object.defineProperty(window, '@EVENT_PLUGIN_INTERNALS@', {
  value: {
    unregisterListener(event, eventId) {
      const listener = window.__internal_unstable_listeners_object_id__?.[event]?.[eventId];
      if (listener) window['@BRIDGE_OBJECT@'].unregisterCallback(listener.handlerId);
    },
  },
});
