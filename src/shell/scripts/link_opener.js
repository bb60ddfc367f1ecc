// Links meant for a new window, or clicked with Ctrl or Shift, open in the
// system browser instead of the web view.
(() => {
  const bridge = window.__HOST_BRIDGE__;
  if (!bridge) return;
  const external = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((node) => node && node.nodeName && node.nodeName.toUpperCase() === 'A');
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!external.includes(url.protocol)) return;
    event.preventDefault();
    bridge.invoke('opener|open_external_link', { url: url.href });
  });
})();
