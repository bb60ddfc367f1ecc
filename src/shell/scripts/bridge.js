// The page's bridge to the host. The host replaces the three upper-case
// placeholders below before it injects this script into every page.
(() => {
  const invokeKey = __INVOKE_KEY__;
  const osName = __OS_NAME__;
  const postOverChannel = __CHANNEL_POST__;
  const ipcBase = 'ipc://localhost/';
  const serializeHook = '__HOST_SERIALIZE__';
  // Captured now, so page code that replaces fetch later never sees the key.
  const nativeFetch = window.fetch.bind(window);
  const encoder = JSON.stringify;

  Object.defineProperty(window, '__HOST_RUNNING__', { value: true });
  if (!window.__HOST_BRIDGE__) {
    Object.defineProperty(window, '__HOST_BRIDGE__', { value: { plugins: {} } });
  }
  const bridge = window.__HOST_BRIDGE__;
  const define = (name, value) =>
    Object.defineProperty(bridge, name, { value, writable: false, configurable: false, enumerable: true });

  const callbacks = new Map();
  let channelOnly = false;

  const randomId = () => window.crypto.getRandomValues(new Uint32Array(1))[0];

  function registerCallback(run) {
    let id = randomId();
    while (callbacks.has(id)) id = randomId();
    callbacks.set(id, run);
    return id;
  }

  function runCallback(id, value) {
    const run = callbacks.get(id);
    if (!run) {
      console.warn(`[host bridge] no callback is waiting under id ${id}`);
      return;
    }
    callbacks.delete(id);
    run(value);
  }

  const isBinary = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value);

  function toJsonValue(key, value) {
    if (value instanceof Map) return Object.fromEntries(value);
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value));
    if (value instanceof Uint8Array) return Array.from(value);
    if (value && typeof value[serializeHook] === 'function') return value[serializeHook]();
    return value;
  }

  function binaryBody(value) {
    if (value instanceof ArrayBuffer) return new Uint8Array(value);
    if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
    return new Uint8Array(value);
  }

  async function readAnswer(response) {
    const type = (response.headers.get('Content-Type') || '').split(',')[0];
    if (type === 'application/json') return response.json();
    if (type === 'text/plain') return response.text();
    return response.arrayBuffer();
  }

  async function sendOverScheme(message) {
    const binary = isBinary(message.payload);
    const headers = new Headers((message.options && message.options.headers) || {});
    headers.set('Content-Type', binary ? 'application/octet-stream' : 'application/json');
    headers.set('Host-Callback', String(message.callback));
    headers.set('Host-Error', String(message.error));
    headers.set('Host-Invoke-Key', invokeKey);
    const response = await nativeFetch(ipcBase + encodeURIComponent(message.cmd), {
      method: 'POST',
      body: binary ? binaryBody(message.payload) : encoder(message.payload, toJsonValue),
      headers,
    });
    const id = response.headers.get('Host-Response') === 'ok' ? message.callback : message.error;
    runCallback(id, await readAnswer(response));
  }

  function sendOverChannel(message) {
    const binary = isBinary(message.payload);
    postOverChannel(
      encoder(
        {
          cmd: message.cmd,
          callback: message.callback,
          error: message.error,
          options: { ...message.options, customProtocolIpcBlocked: true },
          payload: binary ? Array.from(binaryBody(message.payload)) : message.payload,
          payloadBytes: binary,
          __HOST_INVOKE_KEY__: invokeKey,
        },
        toJsonValue,
      ),
    );
  }

  function send(message) {
    if (channelOnly) {
      sendOverChannel(message);
      return;
    }
    sendOverScheme(message).catch((error) => {
      console.warn('[host bridge] the ipc scheme failed, using the message channel from now on', error);
      channelOnly = true;
      sendOverChannel(message);
    });
  }

  function invoke(cmd, args = {}, options = {}) {
    return new Promise((resolve, reject) => {
      const callback = registerCallback((value) => {
        callbacks.delete(error);
        resolve(value);
      });
      const error = registerCallback((value) => {
        callbacks.delete(callback);
        reject(value);
      });
      send({ cmd, callback, error, payload: args, options });
    });
  }

  define('invoke', invoke);
  define('runCallback', runCallback);
  define('sendOverScheme', sendOverScheme);
  define('sendOverChannel', sendOverChannel);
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
