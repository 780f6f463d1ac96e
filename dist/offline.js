// Retry on the offline page: a plain navigation to the address that failed. The page has no bridge to call.
'use strict';
(() => {
  const button = document.getElementById('retry');
  const address = button.dataset.retryUrl;
  // Only a web address is ever put here; anything else stays where it is.
  if (!/^https?:\/\//i.test(address)) {
    button.disabled = true;
    return;
  }
  button.addEventListener('click', () => {
    button.disabled = true;
    window.location.assign(address);
  });
  button.focus();
})();
