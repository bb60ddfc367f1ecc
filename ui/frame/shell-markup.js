import { AppState } from './state.js';

export const SIDEBAR_NAV_ITEMS = [
  { tab: 'dashboard', title: 'Dashboard', subtitle: 'Overview' },
  { tab: 'transactions', title: 'Transactions', subtitle: 'Income and expenses' },
  { tab: 'settings', title: 'Settings', subtitle: 'Business and currency' },
];

export const BOTTOM_NAV_ITEMS = [
  { tab: 'dashboard', icon: '\u2302', label: 'Home' },
  { tab: 'transactions', icon: '\u2261', label: 'Transactions' },
  { tab: 'settings', icon: '\u2699', label: 'Settings' },
];

function renderLoadingPanel(detail) {
  return `<section class="panel"><h2>Loading...</h2><p>${detail}</p></section>`;
}

export function renderSessionCheckPanel() {
  return `<div class="app-shell"><main class="main-content">${renderLoadingPanel('Checking your session')}</main></div>`;
}

export function renderBusyPanel() {
  return renderLoadingPanel('Please wait');
}

/** Says that a write runs, over the page it leaves in place. */
export function renderBusyIndicator() {
  return '<div class="busy-indicator" role="status">Please wait</div>';
}

export function renderAuthShell(authScreenMarkup) {
  return `<div class="app-shell auth-shell"><main class="main-content auth-main">${authScreenMarkup}</main></div>`;
}

function activeClass(tab) {
  return tab === AppState.currentTab ? ' active' : '';
}

export function renderSidebar() {
  const buttons = SIDEBAR_NAV_ITEMS.map(
    (item) =>
      `<button type="button" class="nav-item${activeClass(item.tab)}" data-tab="${item.tab}">` +
      `<span class="nav-title">${item.title}</span><span class="nav-subtitle">${item.subtitle}</span></button>`,
  ).join('');
  return (
    '<aside class="sidebar"><div class="brand"><div class="brand-badge">£</div>' +
    '<div><h1>Tallyvane</h1><p>Local-first business app</p></div></div>' +
    `<nav class="sidebar-nav">${buttons}</nav></aside>`
  );
}

export function renderBottomNav() {
  if (!AppState.isMobileLayout) return '';
  const buttons = BOTTOM_NAV_ITEMS.map(
    (item) =>
      `<button type="button" class="bottom-nav-btn${activeClass(item.tab)}" data-tab="${item.tab}">` +
      `<span class="bottom-nav-icon">${item.icon}</span><span class="bottom-nav-label">${item.label}</span></button>`,
  ).join('');
  return `<div class="bottom-nav">${buttons}</div>`;
}

export function renderFloatingAddButton() {
  if (!AppState.isMobileLayout) return '';
  return '<button type="button" class="fab" id="fab-btn">+</button>';
}
