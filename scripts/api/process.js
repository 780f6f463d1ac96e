// Global API namespace "process": ending and restarting the application. No runtime placeholders.
(function () {
  const api = window['@GLOBAL_API_OBJECT@'];
  if (!api) return;
  const { invoke } = api.core;
  Object.defineProperty(api, 'process', {
    value: {
      exit: (code = 0) => invoke('plugin:process|exit', { code }),
      relaunch: () => invoke('plugin:process|restart'),
    },
  });
})();
