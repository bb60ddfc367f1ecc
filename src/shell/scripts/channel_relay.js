// The bridge's way onto the message channel. It runs in a script world of
// its own, in the top frame only, where page code cannot reach it, and the
// channel is open to that world alone: so a frame cannot post to the host,
// and the key never passes through an object that page code can reach. The
// host replaces the upper-case placeholders before it injects this.
(() => {
  const invokeKey = __INVOKE_KEY__;
  const post = __CHANNEL_POST__;
  const maxPayload = __MAX_PAYLOAD__;
  const channelEvent = 'tallyvane-host-channel';
  const keyField = `"__HOST_INVOKE_KEY__":${JSON.stringify(invokeKey)},`;
  // The bridge writes the command first; it sends nothing larger but the file
  // write, so a larger text is not the bridge's and is not worth a second of
  // the host's time.
  const fileWriteStart = `{"cmd":${JSON.stringify(__FILE_WRITE__)},`;
  document.addEventListener(channelEvent, (event) => {
    const text = event.detail;
    if (typeof text !== 'string' || text[0] !== '{') return;
    if (text.length > maxPayload && !text.startsWith(fileWriteStart)) return;
    post(`{${keyField}${text.slice(1)}`);
  });
})();
