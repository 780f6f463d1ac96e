// Page side of the call machinery: the pattern, the ipc entry point, the callback registry, invoke, and the
// dispatch function through which the native side delivers events to page listeners.
// Runtime placeholders:
//   __TEMPLATE_freeze_prototype__  raw statement text: "Object.freeze(Object.prototype);" when the configuration
//                                  asks for a frozen prototype, otherwise empty
//   __TEMPLATE_pattern__           the pattern descriptor as a JSON object literal, {"pattern":"brownfield"}
//   __TEMPLATE_isolation_origin__  JSON string: origin of the isolation frame, "" with the brownfield pattern
//   __TEMPLATE_os_name__           JSON string: the platform name, "macos"
//   __TEMPLATE_protocol_scheme__   JSON string: "http" or "https", the form of custom schemes where the platform
//                                  serves them as <scheme>.localhost
(function () {
  __TEMPLATE_freeze_prototype__
  const bridge = window['@BRIDGE_OBJECT@'];
  const define = (name, value) => Object.defineProperty(bridge, name, { value });

  function deepFreeze(object) {
    for (const name of Object.getOwnPropertyNames(object)) {
      const value = object[name];
      if (typeof value === 'object' && value !== null) deepFreeze(value);
    }
    return Object.freeze(object);
  }
  define('@PATTERN_MEMBER@', deepFreeze(__TEMPLATE_pattern__));

  const pattern = bridge['@PATTERN_MEMBER@'].pattern;
  const isolationOrigin = __TEMPLATE_isolation_origin__;
  define('ipc', Object.freeze(function ipc(message) {
    if (pattern === 'brownfield') {
      bridge.postMessage(message);
    } else if (pattern === 'isolation') {
      const frame = [...document.querySelectorAll('iframe')].find((f) => f.src.startsWith(isolationOrigin));
      frame?.contentWindow.postMessage(message, isolationOrigin);
    } else {
      console.error(`Trelmark: unknown bridge pattern "${pattern}"; the call was dropped.`);
    }
  }));

  const osName = __TEMPLATE_os_name__;
  const protocolScheme = __TEMPLATE_protocol_scheme__;
  function convertFileSrc(path, protocol = 'asset') {
    const encoded = encodeURIComponent(path);
    return osName === 'windows' || osName === 'android'
      ? `${protocolScheme}://${protocol}.localhost/${encoded}`
      : `${protocol}://localhost/${encoded}`;
  }

  // Callback ids come from the cryptographic random source a batch at a time: a draw per id cost a new typed array
  // and a call out of the script engine for each of the two ids of every call.
  const randomIds = new Uint32Array(64);
  let unusedIds = 0;
  function randomId() {
    if (unusedIds === 0) {
      crypto.getRandomValues(randomIds);
      unusedIds = randomIds.length;
    }
    return randomIds[--unusedIds];
  }

  const callbacks = new Map();
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function register(entry) {
    let id;
    do id = randomId(); while (callbacks.has(id));
    callbacks.set(id, entry);
    return id;
  }
  function transformCallback(callback, once = false) {
    const id = register((data) => {
      if (once) unregisterCallback(id);
      return callback?.(data);
    });
    return id;
  }
  function runCallback(id, data) {
    const callback = callbacks.get(id);
    if (callback) return callback(data);
    console.warn(`Trelmark: no callback is registered under id ${id}. This can happen when the page was reloaded `
      + 'while a native operation was still running.');
  }

  // Calls made before ipc exists wait here, in order; a poll hands them over once it appears.
  const queued = [];
  let poll;
  function send(message) {
    if (bridge.ipc && !queued.length) return bridge.ipc(message);
    queued.push(message);
    poll ??= setInterval(() => {
      if (!bridge.ipc) return;
      clearInterval(poll);
      poll = undefined;
      while (queued.length) bridge.ipc(queued.shift());
    }, 50);
  }
  // The pair a call answers through, as two one-shot transformCallback registrations would be, without a wrapper
  // around each: whichever runs first removes both.
  function invoke(cmd, payload = {}, options) {
    return new Promise((resolve, reject) => {
      let error;
      const callback = register((data) => {
        callbacks.delete(callback);
        resolve(data);
        callbacks.delete(error);
      });
      error = register((data) => {
        callbacks.delete(error);
        reject(data);
        callbacks.delete(callback);
      });
      send({ cmd, callback, error, payload, options });
    });
  }

  define('convertFileSrc', convertFileSrc);
  define('transformCallback', transformCallback);
  define('unregisterCallback', unregisterCallback);
  define('runCallback', runCallback);
  define('callbacks', callbacks);
  define('invoke', invoke);

  Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
    // Returns what each listener returned, so that a delivery can wait for the listeners' promises.
    value(eventData, ids) {
      const listeners = window.__internal_unstable_listeners_object_id__?.[eventData.event];
      const results = [];
      if (!listeners) return results;
      for (const id of ids) {
        const listener = listeners[id];
        if (!listener) continue;
        eventData.id = id;
        results.push(runCallback(listener.handlerId, eventData));
      }
      return results;
    },
  });
})();
