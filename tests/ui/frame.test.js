import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { setUpPage, countRenders, signedIn, resizeTo, AppState, renderApp } from './frame-harness.js';
import { installScreens } from '../../ui/frame/render.js';
import { SCREENS } from '../../ui/screens.js';

const text = (el) => el.textContent.replace(/\s+/g, ' ').trim();
// A panel's heading and line, as 'heading / line'.
const panel = (el) => [...el.querySelectorAll('h2, p')].map(text).join(' / ');

describe('renderApp chooses the screen from AppState', () => {
  let app;
  beforeEach(() => {
    app = setUpPage();
  });

  it.each([
    [
      'authBusy, no user',
      { authBusy: true, currentUserId: null },
      '.app-shell > main.main-content > section.panel',
      'Loading... / Checking your session',
    ],
    [
      'authBusy with a user',
      { authBusy: true, currentUserId: 'u' },
      '.app-shell > main.main-content > section.panel',
      'Loading... / Checking your session',
    ],
    [
      'signed out',
      { authBusy: false, currentUserId: null },
      '.app-shell.auth-shell > main.main-content.auth-main > section.auth-screen',
      null,
    ],
    [
      "the account's data loading",
      { authBusy: false, currentUserId: 'u', dataBusy: true, dataLoading: true },
      '.app-shell > main.main-content:not([inert]) > section.panel',
      'Loading... / Please wait',
    ],
    [
      'a write under way: the page as it is, taking no input, under a status',
      { authBusy: false, currentUserId: 'u', dataBusy: true, currentTab: 'settings' },
      '.app-shell > main.main-content[inert][aria-busy="true"] #settings-form',
      null,
    ],
  ])('%s', (_name, state, selector, panelText) => {
    Object.assign(AppState, state);
    renderApp();
    const found = app.querySelector(selector);
    expect(found).not.toBeNull();
    if (panelText !== null) expect(panel(found)).toBe(panelText);
  });

  it.each([
    ['a write under way', { dataBusy: true }, ['Please wait']],
    ['the first load', { dataBusy: true, dataLoading: true }, []],
    ['neither', {}, []],
  ])('%s: the status over the page says %j', (_name, state, status) => {
    signedIn(state);
    renderApp();
    expect([...app.querySelectorAll('[role="status"]')].map(text)).toEqual(status);
  });

  it('the session-check panel has no sidebar or navigation', () => {
    renderApp();
    expect(app.querySelector('.sidebar, .bottom-nav, #fab-btn')).toBeNull();
  });

  it.each(['dashboard', 'transactions', 'settings'])('app shell marks %s active in the sidebar', (tab) => {
    signedIn({ currentTab: tab });
    renderApp();
    const buttons = [...app.querySelectorAll('aside.sidebar nav.sidebar-nav button.nav-item[type="button"]')];
    expect(buttons.map((b) => b.dataset.tab)).toEqual(['dashboard', 'transactions', 'settings']);
    expect(buttons.filter((b) => b.classList.contains('active')).map((b) => b.dataset.tab)).toEqual([tab]);
  });

  it('the sidebar carries the brand and the three titled buttons', () => {
    signedIn();
    renderApp();
    const sidebar = app.querySelector('.app-shell > aside.sidebar');
    expect(text(sidebar.querySelector('.brand .brand-badge'))).toBe('£');
    expect(text(sidebar.querySelector('.brand h1'))).toBe('Tallyvane');
    expect(text(sidebar.querySelector('.brand p'))).toBe('Local-first business app');
    const labels = [...sidebar.querySelectorAll('.nav-item')].map(
      (b) => `${text(b.querySelector('.nav-title'))}|${text(b.querySelector('.nav-subtitle'))}`,
    );
    expect(labels).toEqual([
      'Dashboard|Overview',
      'Transactions|Income and expenses',
      'Settings|Business and currency',
    ]);
  });

  it('the main area comes right after the sidebar and has no mobile class at desktop width', () => {
    signedIn();
    renderApp();
    const shell = app.querySelector('.app-shell');
    expect([...shell.children].map((c) => c.tagName)).toEqual(['ASIDE', 'MAIN']);
    expect(shell.querySelector('main').className).toBe('main-content');
  });
});

describe('mobile boundary', () => {
  it.each([
    [768, true],
    [769, false],
  ])('at %i px the bottom navigation and the + button drawn: %s', (width, mobile) => {
    const app = setUpPage({ width });
    signedIn({ currentTab: 'settings' });
    renderApp();
    expect(app.querySelector('.bottom-nav') !== null).toBe(mobile);
    expect(app.querySelector('#fab-btn') !== null).toBe(mobile);
    expect(app.querySelector('main').classList.contains('mobile-content')).toBe(mobile);
    if (mobile) {
      const nav = [...app.querySelectorAll('.bottom-nav > button.bottom-nav-btn[type="button"]')];
      expect(
        nav.map((b) => `${text(b.querySelector('.bottom-nav-icon'))} ${text(b.querySelector('.bottom-nav-label'))}`),
      ).toEqual(['\u2302 Home', '\u2261 Transactions', '\u2699 Settings']);
      expect(nav.filter((b) => b.classList.contains('active')).map((b) => b.dataset.tab)).toEqual(['settings']);
      expect(app.querySelector('button.fab#fab-btn[type="button"]').textContent).toBe('+');
    }
  });

  it('a resize that stays on one side draws nothing; crossing draws once', () => {
    const app = setUpPage({ width: 1000 });
    signedIn();
    renderApp();
    const renders = countRenders(app);
    resizeTo(800);
    expect(renders()).toBe(0);
    resizeTo(700);
    expect(renders()).toBe(1);
    expect(app.querySelector('.bottom-nav')).not.toBeNull();
    resizeTo(600);
    expect(renders()).toBe(1);
  });

  it('crossing the width before the first sign-in decision draws the session-check panel', () => {
    const app = setUpPage({ width: 1000 });
    expect(app.innerHTML).toBe('');
    resizeTo(700);
    expect(panel(app)).toBe('Loading... / Checking your session');
  });
});

describe('a word an input method composes', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('holds every redraw until the word ends, then draws once', () => {
    const app = setUpPage({ width: 1000 });
    signedIn({ currentTab: 'settings' });
    renderApp();
    const field = app.querySelector('#business-name');
    field.focus();
    field.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    const renders = countRenders(app);
    renderApp();
    resizeTo(700);
    expect(renders()).toBe(0);
    expect(field.isConnected).toBe(true);

    field.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
    expect(renders()).toBe(0);
    vi.runAllTimers();
    expect(renders()).toBe(1);
    expect(app.querySelector('.bottom-nav')).not.toBeNull();
    // A word that ends with nothing asked for draws nothing.
    app.querySelector('#business-name').dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true }));
    app.querySelector('#business-name').dispatchEvent(new CompositionEvent('compositionend', { bubbles: true }));
    vi.runAllTimers();
    expect(renders()).toBe(1);
  });
});

describe('navigation', () => {
  let app;
  beforeEach(() => {
    app = setUpPage({ width: 700 });
    signedIn({
      currentTab: 'dashboard',
      historyTypeFilter: 'income',
      historySearchText: 'rent',
      dashboardPeriod: '7d',
      editDialogOpen: true,
    });
    renderApp();
  });

  const untouched = () => ({
    historyTypeFilter: AppState.historyTypeFilter,
    historySearchText: AppState.historySearchText,
    dashboardPeriod: AppState.dashboardPeriod,
    editDialogOpen: AppState.editDialogOpen,
  });
  const before = {
    historyTypeFilter: 'income',
    historySearchText: 'rent',
    dashboardPeriod: '7d',
    editDialogOpen: true,
  };

  it.each([
    ['sidebar', '.nav-item[data-tab="settings"]', 'settings'],
    ['bottom navigation', '.bottom-nav-btn[data-tab="transactions"]', 'transactions'],
    ['floating add button', '#fab-btn', 'transactions'],
  ])('the %s changes currentTab, redraws and leaves filters and dialogs alone', (_name, selector, tab) => {
    const renders = countRenders(app);
    app.querySelector(selector).click();
    expect(AppState.currentTab).toBe(tab);
    expect(renders()).toBe(1);
    expect(app.querySelector('.nav-item.active').dataset.tab).toBe(tab);
    expect(untouched()).toEqual(before);
  });

  it('handlers are bound again after every render', () => {
    app.querySelector('.nav-item[data-tab="settings"]').click();
    app.querySelector('.bottom-nav-btn[data-tab="dashboard"]').click();
    app.querySelector('#fab-btn').click();
    app.querySelector('#fab-btn').click();
    expect(AppState.currentTab).toBe('transactions');
    expect(app.querySelector('.bottom-nav-btn.active').dataset.tab).toBe('transactions');
  });

  it('while the data loads a click moves the highlight and keeps the busy panel', () => {
    Object.assign(AppState, { dataBusy: true, dataLoading: true });
    renderApp();
    app.querySelector('.nav-item[data-tab="settings"]').click();
    expect(app.querySelector('.nav-item.active').dataset.tab).toBe('settings');
    expect(panel(app.querySelector('main'))).toBe('Loading... / Please wait');
  });
});

describe('the place on the page', () => {
  // The transactions page as a web view may lay it out: the list is filled by
  // its binder, and a layout taken before that finds a short page and clamps
  // the scroll to its top.
  const clampedOnDraw = {
    ...SCREENS,
    pages: {
      ...SCREENS.pages,
      transactions: {
        render: SCREENS.pages.transactions.render,
        bind: () => {
          window.scrollTo(0, 0);
          SCREENS.pages.transactions.bind();
        },
      },
    },
  };
  const runWrite = () => {
    AppState.dataBusy = true;
    renderApp();
    AppState.dataBusy = false;
    renderApp();
  };
  beforeEach(() => {
    setUpPage();
    installScreens(clampedOnDraw);
    signedIn({ currentTab: 'transactions' });
    renderApp();
    window.scrollTo(0, 700);
  });

  const click = (selector) => document.querySelector(selector).click();
  it.each([
    ['a redraw of the same view', 700, () => renderApp()],
    ['a write that starts and ends', 700, () => runWrite()],
    ['a filter', 700, () => click('.filter-btn[data-filter="expense"]')],
    ['the edit dialog opened', 700, () => ((AppState.editDialogOpen = true), renderApp())],
    ['another tab', 0, () => click('.nav-item[data-tab="settings"]')],
    [
      'another tab and back',
      0,
      () => ['settings', 'transactions'].forEach((tab) => click(`.nav-item[data-tab="${tab}"]`)),
    ],
    ['another account on the same tab', 0, () => ((AppState.currentUserId = 'user-2'), renderApp())],
    ['the sign-in screen', 0, () => ((AppState.currentUserId = null), renderApp())],
  ])('%s: scrolled to %i', (_name, expected, act) => {
    act();
    expect(window.scrollY).toBe(expected);
  });
});

describe('initial state', () => {
  it('starts on the dashboard with filters at all, period 30d, donut on expenses, no dialog, drafts dated today in UTC', () => {
    // Evening of 1 March in New York is already 2 March in UTC.
    vi.useFakeTimers({ now: new Date('2026-03-01T23:30:00-05:00'), toFake: ['Date'] });
    setUpPage();
    expect(AppState).toMatchObject({
      loadedTransactions: [],
      currentTab: 'dashboard',
      historyTypeFilter: 'all',
      historyCategoryFilter: 'all',
      historySearchText: '',
      dashboardPeriod: '30d',
      categoryChartMode: 'expense',
      authScreenMode: 'login',
      authBusy: true,
      currentUserId: null,
      receiptReviewOpen: false,
      editDialogOpen: false,
      dataBusy: false,
    });
    expect(AppState.editDialogDraft).toMatchObject({ id: null, type: 'expense', amount: '', category: '', note: '' });
    expect(AppState.receiptReviewDraft).toMatchObject({ category: 'Other', amount: '', note: '', merchant: '' });
    expect([AppState.editDialogDraft.date, AppState.receiptReviewDraft.date]).toEqual(['2026-03-02', '2026-03-02']);
  });

  it('a page without the container throws "App container not found"', async () => {
    document.body.innerHTML = '';
    const { findAppContainer } = await import('../../ui/frame/render.js');
    expect(() => findAppContainer()).toThrow('App container not found');
  });
});
