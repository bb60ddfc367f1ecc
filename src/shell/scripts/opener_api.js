// The link opener's named calls on the page-global API object.
(() => {
  const api = window.__HOST_API__;
  if (!api) return;
  const invoke = (command, args) => api.core.invoke(`opener|${command}`, args);
  api.opener = Object.freeze({
    openUrl: (url) => invoke('open_external_link', { url: String(url) }),
    openPath: (path) => invoke('open_path', { path: String(path) }),
    revealItemInDir: (path) => invoke('reveal_item_in_dir', { path: String(path) }),
  });
})();
