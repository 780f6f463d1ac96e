// Replaces the page's Notification with one that shows native notifications through the bridge, and answers its
// permission from the native side. Placeholder: __TEMPLATE_windows__ (true on Windows, where the permission is
// not asked for at load).
(function () {
  const bridge = window['@BRIDGE_OBJECT@'];
  let permission = 'default';

  function storePermission(answer) {
    permission = answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer;
  }

  function Notification(title, options) {
    const shown = options || {};
    shown.title = title;
    Object.freeze(shown);
    // Nobody waits for the answer, and a failure is not the caller's.
    bridge.invoke('plugin:notification|notify', { options: shown }).catch(() => {});
  }

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: () => permission,
    set: () => {
      throw new Error('Readonly property');
    },
  });

  Notification.requestPermission = async function requestPermission() {
    const answer = await bridge.invoke('plugin:notification|request_permission');
    storePermission(answer);
    return answer;
  };

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

  if (!__TEMPLATE_windows__ && permission === 'default') {
    bridge.invoke('plugin:notification|is_permission_granted').then((granted) => {
      permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
    }, () => {});
  }
})();
