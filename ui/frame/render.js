import { AppState } from './state.js';
import { isMobileWidth } from './layout.js';
import { applyThemeClass } from './preferences.js';
import {
  renderSessionCheckPanel,
  renderAuthShell,
  renderSidebar,
  renderBusyPanel,
  renderBottomNav,
  renderFloatingAddButton,
} from './shell-markup.js';
import { viewFor } from './views.js';
import { bindNavigation, bindFloatingAddButton } from './navigation.js';
import { renderAuthScreen, bindAuthScreen } from '../accounts/auth-screen.js';
import { renderReceiptReview, bindReceiptReview } from '../scanning/receipt-review.js';
import { renderEditDialog, bindEditDialog } from '../transactions/edit-dialog.js';
import { trackTabView } from '../analytics/analytics.js';

let appContainer = null;

/** Looks up the one element everything is drawn into; throws when the page lacks it. */
export function findAppContainer() {
  const element = document.getElementById('app');
  if (!element) throw new Error('App container not found');
  appContainer = element;
  return element;
}

export function renderCurrentPage() {
  return viewFor(AppState.currentTab).render();
}

function renderAppShell() {
  const mainClass = AppState.isMobileLayout ? 'main-content mobile-content' : 'main-content';
  const content = AppState.dataBusy ? renderBusyPanel() : renderCurrentPage();
  return (
    '<div class="app-shell">' +
    renderSidebar() +
    `<main class="${mainClass}">${content}</main>` +
    renderBottomNav() +
    renderFloatingAddButton() +
    renderReceiptReview() +
    renderEditDialog() +
    '</div>'
  );
}

/** Redraws the whole UI from AppState and binds every handler again. */
export function renderApp() {
  AppState.isMobileLayout = isMobileWidth(window.innerWidth);
  applyThemeClass();

  if (AppState.authBusy) {
    appContainer.innerHTML = renderSessionCheckPanel();
    return;
  }
  if (AppState.currentUserId == null) {
    appContainer.innerHTML = renderAuthShell(renderAuthScreen());
    bindAuthScreen();
    return;
  }

  appContainer.innerHTML = renderAppShell();
  trackTabView(AppState.currentTab);
  bindNavigation();
  viewFor(AppState.currentTab).bind();
  bindReceiptReview();
  bindEditDialog();
  bindFloatingAddButton();
}
