// The file-system service's named calls on the page-global API object.
(() => {
  const api = window.__HOST_API__;
  if (!api) return;
  const invoke = (command, args, options) => api.core.invoke(`fs|${command}`, args, options);
  const pathText = (path) => (path instanceof URL ? path.toString() : String(path));
  api.fs = Object.freeze({
    exists: (path) => invoke('exists', { path: pathText(path) }),
    mkdir: (path, options = {}) => invoke('mkdir', { path: pathText(path), options }),
    readDir: (path) => invoke('read_dir', { path: pathText(path) }),
    readFile: (path) => invoke('read_file', { path: pathText(path) }),
    readTextFile: (path) => invoke('read_text_file', { path: pathText(path) }),
    writeTextFile: (path, text, options = {}) => {
      if (path instanceof URL && path.protocol !== 'file:') {
        return Promise.reject(new TypeError('Must be a file URL.'));
      }
      return invoke('write_text_to_file', new TextEncoder().encode(String(text)), {
        headers: { path: encodeURIComponent(pathText(path)), options: JSON.stringify(options) },
      });
    },
  });
})();
