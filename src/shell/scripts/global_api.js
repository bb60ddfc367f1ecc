// The page-global API object: thin modules over the bridge's invoke, for
// pages that prefer named calls to command names.
(() => {
  const bridge = window.__HOST_BRIDGE__;
  if (!bridge || window.__HOST_API__) return;
  const call = (service, command) => (args) => bridge.invoke(`${service}|${command}`, args);
  const module = (service, commands) =>
    Object.freeze(Object.fromEntries(commands.map((command) => [command, call(service, command)])));
  Object.defineProperty(window, '__HOST_API__', {
    value: {
      core: Object.freeze({ invoke: (cmd, args, options) => bridge.invoke(cmd, args, options) }),
      app: module('app', ['version', 'name', 'identifier', 'bundle_type']),
      path: module('path', [
        'resolve_directory',
        'resolve',
        'normalize',
        'join',
        'dirname',
        'extname',
        'basename',
        'is_absolute',
      ]),
      event: module('event', ['listen', 'unlisten', 'emit', 'emit_to']),
      window: module('window', ['title', 'inner_size', 'outer_size', 'scale_factor', 'is_maximized', 'is_focused']),
      webview: module('webview', ['get_all_webviews', 'webview_position', 'webview_size']),
      image: module('image', ['new', 'from_bytes', 'from_path', 'rgba', 'size']),
      menu: module('menu', ['new', 'append', 'popup']),
      resources: module('resources', ['close']),
    },
  });
})();
