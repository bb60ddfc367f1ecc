import { AppState } from './state.js';
import { isMobileWidth } from './layout.js';
import { renderApp } from './render.js';

export function bindNavigation() {
  for (const button of document.querySelectorAll('.nav-item, .bottom-nav-btn')) {
    button.addEventListener('click', () => {
      AppState.currentTab = button.dataset.tab;
      renderApp();
    });
  }
}

export function bindFloatingAddButton() {
  const button = document.getElementById('fab-btn');
  if (!button) return;
  button.addEventListener('click', () => {
    AppState.currentTab = 'transactions';
    renderApp();
  });
}

// Renders only when the mobile flag flips, so dragging a window edge does not
// redraw on every event.
export function rerenderOnLayoutChange() {
  const mobile = isMobileWidth(window.innerWidth);
  if (mobile === AppState.isMobileLayout) return;
  AppState.isMobileLayout = mobile;
  renderApp();
}
