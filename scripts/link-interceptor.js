// Sends a click on a link meant for a new window to the user's default application instead of letting the web
// view open a window. No runtime placeholders.
(function () {
  const bridge = window['@BRIDGE_OBJECT@'];
  const schemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(event) {
    let element = event.target;
    while (element != null && !(element instanceof Element && element.matches('a'))) element = element.parentElement;
    if (element == null) return;
    const href = element.href;
    if (typeof href === 'string' && href !== '' && schemes.some((scheme) => href.startsWith(scheme)) && element.target === '_blank') {
      bridge.invoke('plugin:shell|open', { path: href }).catch(() => {});
      event.preventDefault();
    }
  }

  function install() {
    if (document.body) document.body.addEventListener('click', onClick);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') install();
  else window.addEventListener('DOMContentLoaded', install, true);
})();
