// The page's bridge to the host. The host replaces the upper-case
// placeholders below before it injects this script into every page.
(() => {
  const invokeKey = __INVOKE_KEY__;
  const osName = __OS_NAME__;
  // The host refuses a larger payload of any command but the file write;
  // refused here, it never crosses to the host at all.
  const maxPayload = __MAX_PAYLOAD__;
  const fileWrite = __FILE_WRITE__;
  const oversizedReason = __OVERSIZED_REASON__;
  const ipcBase = 'ipc://localhost/';
  const serializeHook = '__HOST_SERIALIZE__';
  // The channel relay listens for this event; it adds the key itself.
  const channelEvent = 'tallyvane-host-channel';

  // Everything the bridge calls is taken now, before any page script runs:
  // page code that later replaces a global, a constructor or a prototype's
  // method never runs inside a call, so it never sees the key. Objects that
  // carry the key have no prototype.
  const { apply, defineProperty, getOwnPropertyDescriptor, getPrototypeOf } = Reflect;
  const uncurry =
    (method) =>
    (self, ...args) =>
      apply(method, self, args);
  const NativePromise = Promise;
  const NativeMap = Map;
  const NativeRequest = Request;
  const NativeHeaders = Headers;
  const NativeUint8Array = Uint8Array;
  const NativeUint32Array = Uint32Array;
  const NativeArrayBuffer = ArrayBuffer;
  const NativeRangeError = RangeError;
  const NativeCustomEvent = CustomEvent;
  const nativeFetch = window.fetch;
  const stringify = JSON.stringify;
  const fromEntries = Object.fromEntries;
  const isArray = Array.isArray;
  const isView = ArrayBuffer.isView;
  const isInteger = Number.isInteger;
  const encodeComponent = encodeURIComponent;
  const NativeString = String;
  const mapGet = uncurry(NativeMap.prototype.get);
  const mapSet = uncurry(NativeMap.prototype.set);
  const mapHas = uncurry(NativeMap.prototype.has);
  const mapDelete = uncurry(NativeMap.prototype.delete);
  const arrayPush = uncurry(Array.prototype.push);
  const arrayJoin = uncurry(Array.prototype.join);
  const stringIndexOf = uncurry(String.prototype.indexOf);
  const stringSlice = uncurry(String.prototype.slice);
  const headersEntries = uncurry(NativeHeaders.prototype.entries);
  const headersGet = uncurry(NativeHeaders.prototype.get);
  const headersIteratorNext = uncurry(getPrototypeOf(new NativeHeaders().entries()).next);
  const responseHeaders = uncurry(getOwnPropertyDescriptor(Response.prototype, 'headers').get);
  const responseJson = uncurry(Response.prototype.json);
  const responseText = uncurry(Response.prototype.text);
  const responseArrayBuffer = uncurry(Response.prototype.arrayBuffer);
  const promiseThen = uncurry(NativePromise.prototype.then);
  const typedArrayLength = uncurry(getOwnPropertyDescriptor(getPrototypeOf(NativeUint8Array.prototype), 'length').get);
  const viewBuffer = uncurry(getOwnPropertyDescriptor(getPrototypeOf(NativeUint8Array.prototype), 'buffer').get);
  const viewOffset = uncurry(getOwnPropertyDescriptor(getPrototypeOf(NativeUint8Array.prototype), 'byteOffset').get);
  const viewLength = uncurry(getOwnPropertyDescriptor(getPrototypeOf(NativeUint8Array.prototype), 'byteLength').get);
  const dispatchEvent = uncurry(EventTarget.prototype.dispatchEvent);
  const getRandomValues = uncurry(Crypto.prototype.getRandomValues);
  const cryptoSource = window.crypto;
  const pageDocument = document;
  const pageConsole = console;
  const warn = pageConsole.warn;

  defineProperty(window, '__HOST_RUNNING__', { __proto__: null, value: true });
  if (!window.__HOST_BRIDGE__) {
    defineProperty(window, '__HOST_BRIDGE__', { __proto__: null, value: { plugins: {} } });
  }
  const bridge = window.__HOST_BRIDGE__;
  const define = (name, value) =>
    defineProperty(bridge, name, { __proto__: null, value, writable: false, configurable: false, enumerable: true });

  const callbacks = new NativeMap();
  let channelOnly = false;

  const randomId = () => getRandomValues(cryptoSource, new NativeUint32Array(1))[0];

  function registerCallback(run) {
    let id = randomId();
    while (mapHas(callbacks, id)) id = randomId();
    mapSet(callbacks, id, run);
    return id;
  }

  function runCallback(id, value) {
    const run = mapGet(callbacks, id);
    if (!run) {
      apply(warn, pageConsole, [`[host bridge] no callback is waiting under id ${id}`]);
      return;
    }
    mapDelete(callbacks, id);
    run(value);
  }

  const isBinary = (value) => value instanceof NativeArrayBuffer || isView(value) || isArray(value);

  function toJsonValue(key, value) {
    if (value instanceof NativeMap) return fromEntries(value);
    if (value instanceof NativeArrayBuffer) return byteList(new NativeUint8Array(value));
    if (value instanceof NativeUint8Array) return byteList(value);
    if (value && typeof value[serializeHook] === 'function') return value[serializeHook]();
    return value;
  }

  function byteList(bytes) {
    const list = [];
    const length = typedArrayLength(bytes);
    for (let i = 0; i < length; i += 1) arrayPush(list, bytes[i]);
    return list;
  }

  // A plain array of byte values becomes those bytes; any other value in it
  // would wrap silently, so it is refused.
  function binaryBody(value) {
    if (value instanceof NativeArrayBuffer) return new NativeUint8Array(value);
    if (isView(value)) return new NativeUint8Array(viewBuffer(value), viewOffset(value), viewLength(value));
    const bytes = new NativeUint8Array(value.length);
    for (let i = 0; i < bytes.length; i += 1) {
      const item = value[i];
      if (!isInteger(item) || item < 0 || item > 255) {
        throw new NativeRangeError(`the byte payload holds ${NativeString(item)} at ${i}, not a byte value 0-255`);
      }
      bytes[i] = item;
    }
    return bytes;
  }

  // The payload as the request body: bytes, or JSON text (none when JSON
  // has no text for it). Throws what the encoding throws (a throwing
  // getter, a BigInt).
  function encodePayload(payload) {
    if (isBinary(payload)) return { __proto__: null, binary: true, body: binaryBody(payload) };
    return { __proto__: null, binary: false, body: stringify(payload, toJsonValue) };
  }

  // At most the payload's size in bytes: a text has at least as many UTF-8
  // bytes as UTF-16 units.
  const payloadSize = ({ binary, body }) =>
    binary ? viewLength(body) : typeof body === 'string' ? body.length : 0;

  const refuseOversized = (message) =>
    runCallback(message.error, `Command ${NativeString(message.cmd)}${oversizedReason}`);

  // One call, ready for either transport.
  const packMessage = ({ cmd, callback, error, payload, options }) => ({
    __proto__: null,
    cmd,
    callback,
    error,
    options,
    encoded: encodePayload(payload),
  });

  // The caller's headers as a record without a prototype, names in lower
  // case as the platform's Headers gives them; throws as Headers does when a
  // name or a value is not valid, for either transport.
  function callerHeaders(options) {
    const record = { __proto__: null };
    const given = options && options.headers;
    if (!given) return record;
    const iterator = headersEntries(new NativeHeaders(given));
    for (let step = headersIteratorNext(iterator); !step.done; step = headersIteratorNext(iterator)) {
      record[step.value[0]] = step.value[1];
    }
    return record;
  }

  async function readAnswer(response) {
    const contentType = headersGet(responseHeaders(response), 'Content-Type') || '';
    const comma = stringIndexOf(contentType, ',');
    const type = comma < 0 ? contentType : stringSlice(contentType, 0, comma);
    if (type === 'application/json') return responseJson(response);
    if (type === 'text/plain') return responseText(response);
    return responseArrayBuffer(response);
  }

  // Builds the request; throws, without sending anything, when the caller's
  // headers are not valid.
  function schemeRequest(message) {
    const headers = callerHeaders(message.options);
    headers['content-type'] = message.encoded.binary ? 'application/octet-stream' : 'application/json';
    headers['host-callback'] = NativeString(message.callback);
    headers['host-error'] = NativeString(message.error);
    headers['host-invoke-key'] = invokeKey;
    return new NativeRequest(ipcBase + encodeComponent(message.cmd), {
      __proto__: null,
      method: 'POST',
      headers,
      body: message.encoded.body,
      mode: 'cors',
      credentials: 'same-origin',
      cache: 'default',
      redirect: 'follow',
      referrer: 'about:client',
      referrerPolicy: '',
      integrity: '',
      keepalive: false,
      signal: null,
    });
  }

  async function deliverAnswer(message, response) {
    const ok = headersGet(responseHeaders(response), 'Host-Response') === 'ok';
    let value;
    try {
      value = await readAnswer(response);
    } catch (failure) {
      runCallback(message.error, failure);
      return;
    }
    runCallback(ok ? message.callback : message.error, value);
  }

  // The message as JSON text, without the key: the relay in the channel's
  // own script world adds it, so no object here ever holds it.
  function channelText(message) {
    const headers = callerHeaders(message.options);
    const { binary, body } = message.encoded;
    const payload = binary ? stringify(byteList(body)) : body === undefined ? 'null' : body;
    const parts = [
      '{"cmd":',
      stringify(NativeString(message.cmd)),
      ',"callback":',
      NativeString(message.callback),
      ',"error":',
      NativeString(message.error),
      ',"options":{"headers":',
      stringify(headers),
      ',"customProtocolIpcBlocked":true},"payload":',
      payload,
      ',"payloadBytes":',
      binary ? 'true' : 'false',
      '}',
    ];
    return arrayJoin(parts, '');
  }

  // The whole message counts on the channel.
  function sendOverChannel(message) {
    const text = channelText(message);
    if (message.cmd !== fileWrite && text.length > maxPayload) {
      refuseOversized(message);
      return;
    }
    dispatchEvent(pageDocument, new NativeCustomEvent(channelEvent, { __proto__: null, detail: text }));
  }

  // Builds the request at once, so a call whose headers are not valid is
  // refused; only a request that fails switches to the channel.
  function sendOverScheme(message) {
    const request = schemeRequest(message);
    promiseThen(
      apply(nativeFetch, window, [request]),
      (response) => deliverAnswer(message, response),
      (failure) => {
        apply(warn, pageConsole, [
          '[host bridge] the ipc scheme failed, using the message channel from now on',
          failure,
        ]);
        channelOnly = true;
        sendOverChannel(message);
      },
    );
  }

  function invoke(cmd, args = {}, options = {}) {
    return new NativePromise((resolve, reject) => {
      const callback = registerCallback((value) => {
        mapDelete(callbacks, error);
        resolve(value);
      });
      const error = registerCallback((value) => {
        mapDelete(callbacks, callback);
        reject(value);
      });
      // A call that cannot be encoded or built is refused and changes nothing.
      try {
        const message = packMessage({ cmd, callback, error, payload: args, options });
        if (cmd !== fileWrite && payloadSize(message.encoded) > maxPayload) {
          refuseOversized(message);
          return;
        }
        if (channelOnly) sendOverChannel(message);
        else sendOverScheme(message);
      } catch (failure) {
        mapDelete(callbacks, callback);
        mapDelete(callbacks, error);
        reject(failure);
      }
    });
  }

  define('invoke', invoke);
  define('runCallback', runCallback);
  define('sendOverScheme', (message) => sendOverScheme(packMessage(message)));
  define('sendOverChannel', (message) => sendOverChannel(packMessage(message)));
  define('serializeHook', serializeHook);
  define('os', osName);
  define(
    'metadata',
    Object.freeze({
      currentWindow: Object.freeze({ label: 'main' }),
      currentWebview: Object.freeze({ label: 'main', windowLabel: 'main' }),
    }),
  );
})();
