import { AppState } from '../../ui/frame/state.js';
import { initAppState } from '../../ui/initial-state.js';
import { findAppContainer, installScreens, renderApp, rerenderOnLayoutChange } from '../../ui/frame/render.js';
import { SCREENS } from '../../ui/screens.js';

/** Fresh page with the container, AppState at its initial values, a given width. */
export function setUpPage({ width = 1200 } = {}) {
  window.happyDOM.setViewport({ width, height: 800 });
  document.body.className = '';
  document.body.innerHTML = '<div id="app"></div>';
  window.scrollTo(0, 0);
  initAppState();
  installScreens(SCREENS);
  findAppContainer();
  return document.getElementById('app');
}

/** Counts writes of the container's content (one per render). */
export function countRenders(container) {
  let count = 0;
  const original = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML');
  Object.defineProperty(container, 'innerHTML', {
    configurable: true,
    get() {
      return original.get.call(this);
    },
    set(value) {
      count += 1;
      original.set.call(this, value);
    },
  });
  return () => count;
}

export function signedIn(overrides = {}) {
  Object.assign(AppState, { authBusy: false, currentUserId: 'user-1' }, overrides);
}

export function resizeTo(width) {
  window.happyDOM.setViewport({ width, height: 800 });
  rerenderOnLayoutChange();
}

export { AppState, renderApp };
