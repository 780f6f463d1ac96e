// First script of every page: the presence flag and the empty bridge object that the later scripts fill in.
// No runtime placeholders.
Object.defineProperty(window, '@PRESENCE_FLAG@', { value: true });
if (!('@BRIDGE_OBJECT@' in window)) {
  Object.defineProperty(window, '@BRIDGE_OBJECT@', { value: { plugins: {} } });
}
