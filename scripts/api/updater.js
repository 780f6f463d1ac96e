// Global API namespace "updater": checking for, downloading and installing a release from the page.
// No runtime placeholders.
(function () {
  const api = window['@GLOBAL_API_OBJECT@'];
  if (!api) return;
  const { invoke, Channel, Resource } = api.core;

  // Headers may be given in any form a Headers object accepts; the commands read [name, value] pairs.
  const withHeaderPairs = (options) =>
    (options?.headers ? { ...options, headers: [...new Headers(options.headers)] } : { ...options });

  class Update extends Resource {
    #bytes = null;
    constructor({ rid, currentVersion, version, date, body, rawJson }) {
      super(rid);
      Object.assign(this, { available: true, currentVersion, version, date, body, rawJson });
    }
    async download(onEvent, options) {
      const args = { ...withHeaderPairs(options), onEvent: new Channel(onEvent), rid: this.rid };
      this.#bytes = new Resource(await invoke('plugin:updater|download', args));
    }
    async install() {
      if (!this.#bytes) throw new Error('Update.install called before Update.download');
      await invoke('plugin:updater|install', { updateRid: this.rid, bytesRid: this.#bytes.rid });
      this.#bytes = null;
    }
    async downloadAndInstall(onEvent, options) {
      await invoke('plugin:updater|download_and_install',
        { ...withHeaderPairs(options), onEvent: new Channel(onEvent), rid: this.rid });
    }
    async close() {
      await this.#bytes?.close();
      this.#bytes = null;
      await super.close();
    }
  }

  Object.defineProperty(api, 'updater', {
    value: {
      Update,
      async check(options) {
        const info = await invoke('plugin:updater|check', withHeaderPairs(options));
        return info ? new Update(info) : null;
      },
    },
  });
})();
