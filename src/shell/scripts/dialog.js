// Alerts become native message boxes that do not block the page; confirm
// asks the host, which refuses it.
(() => {
  const bridge = window.__HOST_BRIDGE__;
  if (!bridge) return;
  const text = (args) => (args.length === 0 ? '' : String(args[0]));
  window.alert = function alert(...args) {
    bridge
      .invoke('dialog|show_message_dialog', { message: text(args) })
      .catch((error) => console.error('[host dialog] alert failed', error));
  };
  window.confirm = function confirm(...args) {
    return bridge.invoke('dialog|show_confirm_dialog', { message: text(args) });
  };
})();
