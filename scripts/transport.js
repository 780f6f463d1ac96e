// Bridge transport: sends each call as a POST on the ipc scheme, and through window.ipc.postMessage for the rest of
// the page's life once a request on the scheme has failed.
// Runtime placeholder:
//   __TEMPLATE_invoke_key__  the run's invoke key, as a JSON string literal
(function () {
  const bridge = window['@BRIDGE_OBJECT@'];
  const invokeKey = __TEMPLATE_invoke_key__;
  const serializeKey = '@SERIALIZE_TO_IPC_KEY@';
  let schemeFailed = false;

  // The native message handler lives in another script world; this hop is the only way there.
  const messagePort = Object.freeze({
    postMessage(text) {
      if (typeof text === 'string') document.dispatchEvent(new CustomEvent('@IPC_DOM_EVENT@', { detail: text }));
    },
  });
  window.ipc = messagePort;

  // The native side's answer to a posted message comes back the same hop: [callback id, value] as JSON text,
  // handed to the callback as the evaluated form of an answer would hand it.
  document.addEventListener('@IPC_ANSWER_DOM_EVENT@', (event) => {
    if (typeof event.detail !== 'string') return;
    const [id, value] = JSON.parse(event.detail);
    window['@BRIDGE_OBJECT@'].runCallback(id, value);
  });

  function bytesOf(source) {
    return source instanceof ArrayBuffer
      ? new Uint8Array(source)
      : new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  }

  // The bytes of an ArrayBuffer or of any view, as an array of numbers. A plain loop: Array.from walks a typed
  // array through the iterator protocol, about four times slower (some 80 ms per megabyte against 10 here).
  function byteArray(source) {
    const bytes = bytesOf(source);
    const array = new Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) array[i] = bytes[i];
    return array;
  }

  // The JSON text of the same array, written as ASCII digits into a buffer and read out as one string: for a
  // megabyte no array of a million numbers and no intermediate text for the collector, whose runs (in a page that
  // has made many calls) otherwise cost more than the writing.
  function byteArrayText(source) {
    const bytes = bytesOf(source);
    const text = new Uint8Array(bytes.length * 4 + 2);
    let at = 0;
    text[at++] = 0x5b; // [
    for (let i = 0; i < bytes.length; i++) {
      if (i > 0) text[at++] = 0x2c; // ,
      const byte = bytes[i];
      if (byte >= 100) text[at++] = 0x30 + ((byte / 100) | 0);
      if (byte >= 10) text[at++] = 0x30 + (((byte / 10) | 0) % 10);
      text[at++] = 0x30 + (byte % 10);
    }
    text[at++] = 0x5d; // ]
    return new TextDecoder().decode(text.subarray(0, at));
  }

  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    // Any view, not only Uint8Array, so that both transports carry the same bytes.
    if (value instanceof ArrayBuffer || ArrayBuffer.isView(value)) return byteArray(value);
    if (value !== null && typeof value === 'object' && typeof value[serializeKey] === 'function') {
      return value[serializeKey]();
    }
    return value;
  }

  // Whether the replacer would leave `value` as it is: a small tree of plain objects and arrays holding plain data,
  // with no toJSON or serialize member anywhere. Read through property descriptors, so that no getter runs here;
  // a getter, a deep or large tree, or anything else takes the replacer as before. JSON.stringify without a
  // replacer writes such a payload several times faster than with one, which it calls back for every member.
  let plainBudget = 0;
  function plainTree(value, depth) {
    if (typeof value !== 'object' || value === null) return true;
    if (depth > 4 || --plainBudget < 0) return false;
    const prototype = Object.getPrototypeOf(value);
    const plain = Array.isArray(value)
      ? prototype === Array.prototype
      : prototype === Object.prototype || prototype === null;
    if (!plain) return false;
    if ('toJSON' in value || serializeKey in value) return false;
    const descriptors = Object.getOwnPropertyDescriptors(value);
    for (const key in descriptors) {
      const descriptor = descriptors[key];
      if (!descriptor.enumerable) continue;
      if (!('value' in descriptor) || !plainTree(descriptor.value, depth + 1)) return false;
    }
    return true;
  }
  function jsonText(payload) {
    plainBudget = 32;
    return plainTree(payload, 0) ? JSON.stringify(payload) : JSON.stringify(payload, replacer);
  }

  function encode(payload) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      return { type: 'application/octet-stream', body: payload };
    }
    // fetch would send a plain array as its comma-joined text; its numbers are meant as bytes.
    if (Array.isArray(payload)) return { type: 'application/octet-stream', body: Uint8Array.from(payload) };
    return { type: 'application/json', body: jsonText(payload) };
  }

  // The message's JSON text. A byte payload's text is written apart and put in as the last member, since
  // JSON.stringify would call the replacer once per byte (a few hundred milliseconds per megabyte); the other
  // members go through the replacer as usual.
  function messageText(message) {
    const { payload } = message;
    if (!(payload instanceof ArrayBuffer || ArrayBuffer.isView(payload))) return JSON.stringify(message, replacer);
    const others = JSON.stringify({ ...message, payload: undefined }, replacer);
    return `${others.slice(0, -1)},"payload":${byteArrayText(payload)}}`;
  }

  function sendMessage({ cmd, callback, error, payload, options }) {
    const headers = options?.headers === undefined ? {} : Object.fromEntries(new Headers(options.headers));
    const message = {
      cmd,
      callback,
      error,
      options: { ...options, headers, customProtocolIpcBlocked: true },
      payload,
      '@INVOKE_KEY_MEMBER@': invokeKey,
    };
    messagePort.postMessage(messageText(message));
  }

  // The request's headers: the page's own, if any, under the content type and the three the native side reads.
  // Without headers of the page's own a plain object will do, which the engine reads faster than a Headers object.
  function protocolHeaders(own, type, callback, error) {
    const protocol = {
      'Content-Type': type,
      '@CALLBACK_HEADER@': String(callback),
      '@ERROR_HEADER@': String(error),
      '@INVOKE_KEY_HEADER@': invokeKey,
    };
    if (own === undefined) return protocol;
    const headers = new Headers(own);
    for (const [name, value] of Object.entries(protocol)) headers.set(name, value);
    return headers;
  }

  function readResponse(response) {
    const header = response.headers.get('Content-Type') ?? '';
    const comma = header.indexOf(',');
    const type = comma < 0 ? header : header.slice(0, comma);
    if (type === 'application/json') return response.json();
    return type === 'text/plain' ? response.text() : response.arrayBuffer();
  }

  // Each command's request URL, made once: a page calls few commands, many times. Kept small, since any string
  // may be a command.
  const commandUrls = new Map();
  function commandUrl(cmd) {
    if (typeof cmd !== 'string') return bridge.convertFileSrc(cmd, '@IPC_SCHEME@');
    let url = commandUrls.get(cmd);
    if (url === undefined) {
      if (commandUrls.size >= 64) commandUrls.clear();
      url = bridge.convertFileSrc(cmd, '@IPC_SCHEME@');
      commandUrls.set(cmd, url);
    }
    return url;
  }

  function postMessage(message) {
    if (schemeFailed) return sendMessage(message);
    const { cmd, callback, error, payload, options } = message;
    const { type, body } = encode(payload);
    const headers = protocolHeaders(options?.headers, type, callback, error);
    fetch(commandUrl(cmd), { method: 'POST', body, headers }).then(
      (response) => {
        const id = response.headers.get('@RESPONSE_STATUS_HEADER@') === 'ok' ? callback : error;
        // An unreadable body still answers the call, as a failure.
        return readResponse(response).then(
          (data) => bridge.runCallback(id, data),
          (reason) => bridge.runCallback(error, String(reason)),
        );
      },
      (reason) => {
        console.warn('Trelmark: a request on the @IPC_SCHEME@ scheme failed; this page now sends its calls through '
          + 'window.ipc.postMessage.', reason);
        schemeFailed = true;
        sendMessage(message);
      },
    );
  }

  Object.defineProperty(bridge, 'postMessage', { value: postMessage });
})();
