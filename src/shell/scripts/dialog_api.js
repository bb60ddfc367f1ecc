// The dialog service's named calls on the page-global API object.
(() => {
  const api = window.__HOST_API__;
  if (!api) return;
  const invoke = (command, args) => api.core.invoke(`dialog|${command}`, args);
  api.dialog = Object.freeze({
    message: (message) => invoke('show_message_dialog', { message: String(message) }),
    ask: (message) => invoke('show_confirm_dialog', { message: String(message) }),
    confirm: (message) => invoke('show_confirm_dialog', { message: String(message) }),
    open: (options = {}) => invoke('open', { options: Object.freeze({ ...options }) }),
    save: (options = {}) => invoke('pick_save_path', { options: Object.freeze({ ...options }) }),
  });
})();
