// The bridge's way onto the message channel. It runs in a script world of
// its own, in the top frame only, where page code cannot reach it, and the
// channel is open to that world alone: so a frame cannot post to the host,
// and the key never passes through an object that page code can reach. The
// host replaces the two upper-case placeholders before it injects this.
(() => {
  const invokeKey = __INVOKE_KEY__;
  const post = __CHANNEL_POST__;
  const channelEvent = 'tallyvane-host-channel';
  const keyField = `"__HOST_INVOKE_KEY__":${JSON.stringify(invokeKey)},`;
  document.addEventListener(channelEvent, (event) => {
    const text = event.detail;
    if (typeof text !== 'string' || text[0] !== '{') return;
    post(`{${keyField}${text.slice(1)}`);
  });
})();
