import { AppState } from './state.js';
import { isMobileWidth } from './layout.js';
import { applyThemeClass } from './preferences.js';
import {
  renderSessionCheckPanel,
  renderAuthShell,
  renderSidebar,
  renderBusyPanel,
  renderBusyIndicator,
  renderBottomNav,
  renderFloatingAddButton,
} from './shell-markup.js';
import { noteFocus, restoreFocus, holdTabInDialog, closeDialogOnEscape, forgetFocus } from './focus.js';

/**
 * @typedef {Object} Screen  a render function (state → markup) and its binder
 * @property {() => string} render
 * @property {() => void} bind
 *
 * @typedef {Object} ScreenTable
 * @property {Screen} auth  the sign-in screen
 * @property {{dashboard: Screen, transactions: Screen, settings: Screen}} pages  one per tab
 * @property {Screen[]} dialogs  drawn after the page, in this order
 * @property {(tab: string) => void} tabDrawn  told the tab after every draw of the app shell, before any binder
 *   (the analytics tab view: the frame imports nothing above it)
 */

let appContainer = null;
/** @type {ScreenTable | null} */
let screens = null;

/** Hands the render loop the screens it draws; called once at start-up. */
export function installScreens(table) {
  screens = table;
}

// One listener for the page's life; the container it looks into is the current one.
function onKeydown(event) {
  holdTabInDialog(appContainer, event);
  closeDialogOnEscape(appContainer, event);
}

// An input method's unfinished word lives in its field: a redraw mid-word
// copies it into the new field as typed text, and the input method then
// writes the word again there, ahead of the caret. A redraw asked for while a
// word is composed waits for the word's end, and a task more: some engines
// send the word's last input just after the end.
let composing = false;
let redrawAfterWord = false;

function onCompositionStart() {
  composing = true;
}

function onCompositionEnd() {
  composing = false;
  if (redrawAfterWord) setTimeout(redrawAfterWordEnd, 0);
}

function redrawAfterWordEnd() {
  if (composing || !redrawAfterWord) return;
  redrawAfterWord = false;
  renderApp();
}

// The person's place on the page. A redraw replaces every element, and a
// layout taken while the new page is not whole yet clamps the scroll to that
// shorter page: a list filled by its binder, or WebKitGTK's first pass, which
// lays out the dashboard's size containers before what they hold (some 340 px
// short at 800 px wide). So the view drawn again keeps the scroll it had, and
// another view (a new tab, another account, the sign-in screen) opens at its
// top.
let drawnView = null;

function viewShown() {
  if (AppState.authBusy) return 'session check';
  if (AppState.currentUserId == null) return 'sign-in';
  return `${AppState.currentUserId} ${AppState.currentTab}`;
}

/** Where the view about to be drawn is to be scrolled to; `moved` when the page is off its top now. */
function placeToKeep() {
  const view = viewShown();
  const same = view === drawnView;
  drawnView = view;
  const { scrollX, scrollY } = window;
  return { x: same ? scrollX : 0, y: same ? scrollY : 0, moved: scrollX !== 0 || scrollY !== 0 };
}

// At its top the page is already where it belongs, however short it is.
function keepPlace({ x, y, moved }) {
  if (moved) window.scrollTo(x, y);
}

/** Looks up the one element everything is drawn into; throws when the page lacks it. */
export function findAppContainer() {
  const element = document.getElementById('app');
  if (!element) throw new Error('App container not found');
  appContainer = element;
  drawnView = null;
  forgetFocus();
  composing = false;
  redrawAfterWord = false;
  document.addEventListener('keydown', onKeydown);
  document.addEventListener('compositionstart', onCompositionStart);
  document.addEventListener('compositionend', onCompositionEnd);
  return element;
}

// Any unknown tab falls back to settings.
function currentPage() {
  const { pages } = screens;
  return Object.hasOwn(pages, AppState.currentTab) ? pages[AppState.currentTab] : pages.settings;
}

export function renderCurrentPage() {
  return currentPage().render();
}

// The busy panel stands in for a page whose data is still loading. While a
// write runs, the page stays drawn, where the person was, but takes no input,
// so nothing on it starts a second write.
function renderAppShell() {
  const mainClass = AppState.isMobileLayout ? 'main-content mobile-content' : 'main-content';
  const writing = AppState.dataBusy && !AppState.dataLoading;
  const content = AppState.dataLoading ? renderBusyPanel() : renderCurrentPage();
  return (
    '<div class="app-shell">' +
    renderSidebar() +
    `<main class="${mainClass}"${writing ? ' inert aria-busy="true"' : ''}>${content}</main>` +
    (writing ? renderBusyIndicator() : '') +
    renderBottomNav() +
    renderFloatingAddButton() +
    screens.dialogs.map((dialog) => dialog.render()).join('') +
    '</div>'
  );
}

function drawScreen() {
  if (AppState.authBusy) {
    appContainer.innerHTML = renderSessionCheckPanel();
    return;
  }
  if (AppState.currentUserId == null) {
    appContainer.innerHTML = renderAuthShell(screens.auth.render());
    screens.auth.bind();
    return;
  }

  appContainer.innerHTML = renderAppShell();
  screens.tabDrawn(AppState.currentTab);
  bindNavigation();
  currentPage().bind();
  for (const dialog of screens.dialogs) dialog.bind();
  bindFloatingAddButton();
}

/**
 * Redraws the whole UI from AppState and binds every handler again; the
 * focus goes back to the control that had it, or into a dialog just opened,
 * and the page keeps its scroll, or opens at its top when it is another view.
 * While an input method composes a word, the redraw waits for its end.
 */
export function renderApp() {
  if (composing) {
    redrawAfterWord = true;
    return;
  }
  AppState.isMobileLayout = isMobileWidth(window.innerWidth);
  applyThemeClass();
  noteFocus(appContainer);
  const place = placeToKeep();
  drawScreen();
  restoreFocus(appContainer);
  keepPlace(place);
}

function bindNavigation() {
  for (const button of document.querySelectorAll('.nav-item, .bottom-nav-btn')) {
    button.addEventListener('click', () => {
      AppState.currentTab = button.dataset.tab;
      renderApp();
    });
  }
}

function bindFloatingAddButton() {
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
