// Reports the page's first drawn frame with content in #app: the first
// render after the sign-in decision, two animation frames after it lands.
(() => {
  const report = () => requestAnimationFrame(() => requestAnimationFrame(() => window.__benchFirstRender()));
  const watch = () => {
    const app = document.getElementById('app');
    if (!app) return;
    if (app.children.length > 0) return report();
    new MutationObserver((_, observer) => {
      observer.disconnect();
      report();
    }).observe(app, { childList: true });
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
})();
