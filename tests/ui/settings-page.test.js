import { describe, it, expect, beforeEach, vi } from 'vitest';

const profile = { failure: null, seen: [], changes: [] };
vi.mock('../../ui/accounts/profile-store.js', async (importOriginal) => ({
  ...(await importOriginal()),
  saveProfile: vi.fn(async (change) => {
    profile.changes.push(change);
    // What the page shows and stores while the save runs.
    profile.seen.push({
      bodyClass: document.body.className,
      busy: AppState.dataBusy,
      stored: localStorage.getItem('quillfern-business-name'),
    });
    if (profile.failure) throw profile.failure;
  }),
}));
const logOut = vi.fn(async () => {});
vi.mock('../../ui/accounts/session.js', async (importOriginal) => ({
  ...(await importOriginal()),
  logOut: (...args) => logOut(...args),
}));

const { setUpPage, signedIn, AppState, renderApp } = await import('./frame-harness.js');
const { AnalyticsState } = await import('../../ui/analytics/analytics.js');
const { saveProfile } = await import('../../ui/accounts/profile-store.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');

const $ = (selector) => document.querySelector(selector);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const queued = () => AnalyticsState.analyticsQueue.map((event) => [event.event_name, event.tab_name, event.metadata]);
const stored = () =>
  ['quillfern-business-name', 'quillfern-currency', 'quillfern-theme'].map((key) => localStorage.getItem(key));

async function submitForm({ name, currency, theme }) {
  $('#business-name').value = name;
  $('#currency').value = currency;
  $('#app-theme').value = theme;
  $('#settings-form').dispatchEvent(new Event('submit', { cancelable: true }));
  await settle();
}

async function clickAndSettle(selector) {
  $(selector).click();
  await settle();
}

beforeEach(() => {
  vi.clearAllMocks();
  Object.assign(profile, { failure: null, seen: [], changes: [] });
  localStorage.clear();
  setUpPage();
  signedIn({ currentTab: 'settings', businessName: 'Alder', currentCurrency: 'GBP', currentTheme: 'dark' });
  window.alert = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  delete window.__HOST_BRIDGE__;
  renderApp();
  // Only what a test's own steps queue: not the view of the page drawn here.
  AnalyticsState.analyticsQueue.length = 0;
});

describe('the page', () => {
  it('shows its sections and buttons in order', () => {
    expect([...document.querySelectorAll('.settings-panel h3')].map((h) => h.textContent)).toEqual([
      'Business settings',
      'Data management',
      'Account',
    ]);
    expect(
      [...document.querySelectorAll('.settings-panel button')].map((b) => [b.id, b.className, b.textContent]),
    ).toEqual([
      ['', 'primary-btn', 'Save settings'],
      ['export-csv-btn', 'secondary-btn', 'Export CSV'],
      ['logout-btn', 'ghost-btn danger', 'Log out'],
    ]);
  });

  it('shows a business name holding markup unchanged in its field, and adds no element', () => {
    AppState.businessName = '<img src=x onerror="window.ran=1"> & "Bob\'s"';
    renderApp();
    expect($('#business-name').value).toBe(AppState.businessName);
    expect($('.settings-panel img')).toBeNull();
  });

  it.each([
    ['a known currency and the light theme', 'EUR', 'light', ['EUR'], ['light']],
    ['a currency outside the options', 'CHF', 'dark', [], ['dark']],
  ])('with %s marks the matching options only', (_case, currency, theme, currencies, themes) => {
    Object.assign(AppState, { currentCurrency: currency, currentTheme: theme });
    renderApp();
    const marked = (id) => [...document.querySelectorAll(`#${id} option[selected]`)].map((o) => o.value);
    expect([marked('currency'), marked('app-theme')]).toEqual([currencies, themes]);
  });
});

describe('saving the settings', () => {
  it.each([
    ['a name with blanks around it', '  Kelbridge Ltd  ', 'Kelbridge Ltd', true],
    ['a name of blanks only', '   ', '', false],
  ])(
    'with %s stores the trimmed values, applies the theme before the save, and reports it',
    async (_case, typed, name, hasName) => {
      await submitForm({ name: typed, currency: 'USD', theme: 'light' });

      expect(profile.seen).toEqual([{ bodyClass: 'theme-light', busy: true, stored: name }]);
      expect([AppState.businessName, AppState.currentCurrency, AppState.currentTheme]).toEqual([name, 'USD', 'light']);
      expect(stored()).toEqual([name, 'USD', 'light']);
      expect(queued()).toEqual([
        ['settings_saved', 'settings', { theme: 'light', currency: 'USD', has_business_name: hasName }],
      ]);
      expect(window.alert.mock.calls).toEqual([['Settings saved']]);
      expect(AppState.dataBusy).toBe(false);
      expect($('#settings-form')).not.toBeNull();
    },
  );

  it.each([
    ['a refused save (a backend record)', 'Failed to save settings', { message: 'permission denied', code: '42501' }],
    ['a save after signing out', 'User is not authenticated', new Error('User is not authenticated')],
  ])('%s keeps the local values and alerts "%s"', async (_case, text, failure) => {
    profile.failure = failure;
    await submitForm({ name: 'Kelbridge', currency: 'EUR', theme: 'light' });

    expect(window.alert.mock.calls).toEqual([[text]]);
    expect(console.error).toHaveBeenCalledWith(failure);
    expect(stored()).toEqual(['Kelbridge', 'EUR', 'light']);
    expect(document.body.className).toBe('theme-light');
    expect(queued()).toEqual([]);
    expect([AppState.dataBusy, $('#business-name').value]).toEqual([false, 'Kelbridge']);
  });

  it.each([
    ['the theme alone', { name: 'Alder', currency: 'GBP', theme: 'light' }, {}],
    ['the currency', { name: 'Alder', currency: 'EUR', theme: 'dark' }, { currency: 'EUR' }],
    ['the name', { name: ' Birch ', currency: 'GBP', theme: 'dark' }, { business_name: 'Birch' }],
  ])('a change of %s sends only what differs from the stored profile', async (_case, typed, change) => {
    AppState.storedProfile = { business_name: 'Alder', currency: 'GBP' };
    await submitForm(typed);
    expect(profile.changes).toEqual([change]);
    expect(window.alert.mock.calls).toEqual([['Settings saved']]);
  });

  it('a save the backend refused is sent again by the next save, though the values in force hold it', async () => {
    AppState.storedProfile = { business_name: 'Alder', currency: 'GBP' };
    profile.failure = { message: 'canceling statement due to statement timeout', code: '57014' };
    await submitForm({ name: 'Birch', currency: 'GBP', theme: 'dark' });
    profile.failure = null;
    await submitForm({ name: 'Birch', currency: 'GBP', theme: 'light' });
    expect(profile.changes).toEqual([{ business_name: 'Birch' }, { business_name: 'Birch' }]);
  });

  it('any theme other than "light" is saved as dark', async () => {
    $('#app-theme').insertAdjacentHTML('beforeend', '<option value="Light">Light?</option>');
    await submitForm({ name: 'A', currency: 'GBP', theme: 'Light' });
    expect([AppState.currentTheme, stored()[2]]).toEqual(['dark', 'dark']);
  });

  it('does nothing when a field is missing', async () => {
    $('#currency').remove();
    $('#settings-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle();
    expect(saveProfile).not.toHaveBeenCalled();
    expect([AppState.businessName, stored()[0]]).toEqual(['Alder', null]);
  });
});

describe('the export button', () => {
  // The dialog answers a path (or null), or refuses; the write succeeds unless refused.
  const bridgeAnswering = ({ path = null, refusal, writeRefusal }) => {
    const invoke = vi.fn(async (command) => {
      if (command !== 'dialog|pick_save_path') {
        if (writeRefusal !== undefined) throw writeRefusal;
        return null;
      }
      if (refusal !== undefined) throw refusal;
      return path;
    });
    window.__HOST_BRIDGE__ = { invoke };
    return invoke;
  };

  beforeEach(() => {
    AppState.loadedTransactions = [
      { id: 1, type: 'income', amount: 10, category: 'Sales', note: '', date: '2026-01-01' },
      { id: 2, type: 'expense', amount: 4.5, category: 'Food', note: '', date: '2026-01-02' },
    ];
  });

  it('after a written file queues the event with the count and alerts success, without the busy panel', async () => {
    const invoke = bridgeAnswering({ path: '/home/a/ledger.csv' });
    await clickAndSettle('#export-csv-btn');
    expect(invoke.mock.calls.map(([command]) => command)).toEqual(['dialog|pick_save_path', 'fs|write_text_to_file']);
    expect(queued()).toEqual([['csv_exported', 'settings', { transaction_count: 2 }]]);
    expect(window.alert.mock.calls).toEqual([['CSV exported successfully']]);
    expect(AppState.dataBusy).toBe(false);
  });

  describe('answered after the account changed', () => {
    // Each host call waits for the test; `answer` lets the next one through.
    function heldBridge({ writeRefusal } = {}) {
      const waiting = [];
      const invoke = vi.fn(
        (command) =>
          new Promise((resolve, reject) =>
            waiting.push(() => {
              if (command === 'dialog|pick_save_path') resolve('/home/a/ledger.csv');
              else if (writeRefusal !== undefined) reject(writeRefusal);
              else resolve(null);
            }),
          ),
      );
      window.__HOST_BRIDGE__ = { invoke };
      return { invoke, answer: () => waiting.shift()() };
    }
    const ACCOUNT_CHANGES = {
      'a sign-out': () => changeAccount(null),
      'another account signing in': () => changeAccount('user-b'),
      'the same account signing out and in again': () => {
        changeAccount(null);
        changeAccount('user-1');
      },
    };

    it.each(Object.keys(ACCOUNT_CHANGES))(
      'the dialog, after %s: nothing is written, queued or alerted',
      async (change) => {
        const { invoke, answer } = heldBridge();
        $('#export-csv-btn').click();
        ACCOUNT_CHANGES[change]();
        answer();
        await settle();
        expect(invoke.mock.calls.map(([command]) => command)).toEqual(['dialog|pick_save_path']);
        expect([queued(), window.alert.mock.calls]).toEqual([[], []]);
      },
    );

    it.each([
      ['goes through', undefined],
      ['fails', 'No space left on device (os error 28)'],
    ])('the write that %s after a sign-out reports nothing', async (_case, writeRefusal) => {
      const { invoke, answer } = heldBridge({ writeRefusal });
      $('#export-csv-btn').click();
      answer();
      await vi.waitFor(() => expect(invoke).toHaveBeenCalledTimes(2));
      changeAccount(null);
      answer();
      await settle();
      expect([queued(), window.alert.mock.calls]).toEqual([[], []]);
    });
  });

  it('after a cancelled dialog writes nothing, queues nothing and alerts nothing', async () => {
    const invoke = bridgeAnswering({ path: null });
    await clickAndSettle('#export-csv-btn');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect([queued(), window.alert.mock.calls]).toEqual([[], []]);
  });

  it.each([
    [
      'a refusal of the host (bare text)',
      'Command dialog|pick_save_path not allowed by ACL',
      'Command dialog|pick_save_path not allowed by ACL',
    ],
    ['an error object', new Error('dialog gone'), 'dialog gone'],
  ])('after %s of the dialog call alerts its message and queues nothing', async (_case, failure, text) => {
    const invoke = bridgeAnswering({ refusal: failure });
    await clickAndSettle('#export-csv-btn');
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(window.alert.mock.calls).toEqual([[text]]);
    expect(console.error).toHaveBeenCalledTimes(1);
    expect(queued()).toEqual([]);
  });

  it.each([
    [
      'a full disk (bare text)',
      'No space left on device (os error 28)',
      'Failed to export CSV: No space left on device (os error 28)',
    ],
    ['an error object', new Error('read-only file system'), 'Failed to export CSV: read-only file system'],
    ['a refusal without words', '', 'Failed to export CSV'],
  ])(
    'after %s of the write says the export failed, with the reason, and nothing else',
    async (_case, failure, text) => {
      const invoke = bridgeAnswering({ path: '/home/a/ledger.csv', writeRefusal: failure });
      const clicks = vi.spyOn(HTMLAnchorElement.prototype, 'click');
      await clickAndSettle('#export-csv-btn');
      expect(invoke.mock.calls.map(([command]) => command)).toEqual(['dialog|pick_save_path', 'fs|write_text_to_file']);
      expect(window.alert.mock.calls).toEqual([[text]]);
      expect([queued(), clicks.mock.calls]).toEqual([[], []]);
      expect(console.error).toHaveBeenCalledTimes(1);
    },
  );
});

describe('the log-out button', () => {
  it('signs out through the session', async () => {
    await clickAndSettle('#logout-btn');
    expect(logOut).toHaveBeenCalledTimes(1);
    expect(window.alert).not.toHaveBeenCalled();
  });
});
