// Global API namespace "autostart": launch at login. No runtime placeholders.
(function () {
  const api = window['@GLOBAL_API_OBJECT@'];
  if (!api) return;
  const { invoke } = api.core;
  Object.defineProperty(api, 'autostart', {
    value: {
      disable: () => invoke('plugin:autostart|disable'),
      enable: () => invoke('plugin:autostart|enable'),
      isEnabled: () => invoke('plugin:autostart|is_enabled'),
    },
  });
})();
