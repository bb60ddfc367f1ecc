import { describe, it, expect, beforeEach, vi } from 'vitest';
import {
  AuthApiError,
  AuthRetryableFetchError,
  AuthSessionMissingError,
  AuthUnknownError,
} from '@supabase/supabase-js';

// A stub client: the auth calls the session module makes, and analytics
// inserts that a test ends when it chooses. `sent` keeps the order of both.
const sent = [];
const inserts = [];
// The backend's answer to the sign-out request a test sets: an answer, a
// refusal, or none at all.
const logoutAnswer = { next: async () => ({ data: null, error: null }) };
const auth = {
  getUser: vi.fn(),
  signOut: vi.fn(async () => {
    sent.push('signOut');
    return { error: null };
  }),
  // The client's dropping of its stored entry, without a request.
  _removeSession: vi.fn(async () => {
    sent.push('stored session dropped');
  }),
  admin: {
    signOut: vi.fn((token) => {
      sent.push(`logout ${token}`);
      return logoutAnswer.next();
    }),
  },
};
vi.mock('../../ui/frame/backend-client.js', () => ({
  backendClient: {
    auth,
    from: () => ({
      insert: (rows) => {
        const answer = new Promise((resolve) => inserts.push(() => resolve({ error: null })));
        let token = "the client's";
        queueMicrotask(() => sent.push(`insert ${rows.length} as ${token}`));
        return Object.assign(answer, {
          setHeader: (name, value) => {
            if (name === 'Authorization') token = value;
            return answer;
          },
        });
      },
    }),
  },
}));
const loadAppData = vi.fn(async () => {});
const reloadSameAccountData = vi.fn(async () => {});
vi.mock('../../ui/accounts/load-app-data.js', () => ({
  loadAppData: (...args) => loadAppData(...args),
  reloadSameAccountData: (...args) => reloadSameAccountData(...args),
  forgetLoads: () => {},
}));

const { setUpPage, signedIn, AppState, renderApp } = await import('./frame-harness.js');
const analytics = await import('../../ui/analytics/analytics.js');
const { logOut, checkSession, handleAuthStateChange } = await import('../../ui/accounts/session.js');
const { isRefusedSession } = await import('../../ui/accounts/refused-session.js');

const sessionOf = (userId, token) => ({ access_token: token, user: { id: userId } });
const endNextInsert = async () => {
  inserts.shift()();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

beforeEach(() => {
  vi.clearAllMocks();
  logoutAnswer.next = async () => ({ data: null, error: null });
  sent.length = 0;
  inserts.length = 0;
  localStorage.clear();
  analytics.initAnalytics();
  setUpPage();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('logOut', () => {
  // Signed in as the client reports it, so the page follows that session's token.
  // Only what a test queues itself: not the app_open of this first event.
  const signedInWithToken = (token = 'a-token') => {
    handleAuthStateChange('SIGNED_IN', sessionOf('user-1', token));
    analytics.AnalyticsState.analyticsQueue.length = 0;
  };

  it.each([
    ['answers', async () => ({ data: null, error: null })],
    ['is offline', async () => ({ data: null, error: new AuthRetryableFetchError('Failed to fetch', 0) })],
    ['fails', async () => ({ data: null, error: new AuthApiError('Database error', 500, 'unexpected_failure') })],
    ['never answers', () => new Promise(() => {})],
    ['throws', async () => Promise.reject(new TypeError('Failed to fetch'))],
  ])(
    'when the backend %s: signed out on this device at once, the stored session dropped, no alert',
    async (_case, answer) => {
      // The ones that fail are asked again later; only the first is looked at here.
      vi.useFakeTimers();
      logoutAnswer.next = answer;
      vi.spyOn(console, 'warn').mockImplementation(() => {});
      window.alert = vi.fn();
      signedInWithToken();
      logOut();
      // Before anything has been answered.
      expect(AppState.currentUserId).toBeNull();
      expect(document.querySelector('.auth-screen')).not.toBeNull();
      expect(sent).toEqual(['stored session dropped']);
      await vi.waitFor(() => expect(sent).toEqual(['stored session dropped', 'logout a-token']));
      expect(window.alert).not.toHaveBeenCalled();
      expect(AppState.currentUserId).toBeNull();
      expect(auth.signOut).not.toHaveBeenCalled();
    },
  );

  it("uploads the events queued before it under the ending session's token, then tells the backend", async () => {
    signedInWithToken('a-token');
    analytics.trackEvent('tab_view', {}, 'settings');
    logOut();
    analytics.trackEvent('tab_view', {}, 'dashboard'); // after the sign-out: not part of it
    await vi.waitFor(() => expect(sent).toEqual(['stored session dropped', 'insert 1 as Bearer a-token']));
    expect(analytics.AnalyticsState.analyticsQueue.map((e) => [e.user_id, e.tab_name])).toEqual([[null, 'dashboard']]);
    await endNextInsert();
    await vi.waitFor(() => expect(sent.at(-1)).toBe('logout a-token'));
  });

  it.each([
    ['signing out', () => logOut()],
    ['a signed-out event', () => handleAuthStateChange('SIGNED_OUT', null)],
  ])('%s puts the business name and currency back to their defaults; the theme stays', async (_name, signOut) => {
    signedIn({ businessName: 'Alder Joinery', currentCurrency: 'EUR', currentTheme: 'light' });
    localStorage.setItem('quillfern-theme', 'light');
    await signOut();
    expect([AppState.businessName, AppState.currentCurrency, AppState.currentTheme]).toEqual(['', 'GBP', 'light']);
    expect(
      ['quillfern-business-name', 'quillfern-currency', 'quillfern-theme'].map((k) => localStorage.getItem(k)),
    ).toEqual(['', 'GBP', 'light']);
  });

  it('a signed-out start leaves the values kept on the device for the first account', () => {
    Object.assign(AppState, { businessName: 'Fern Bakery', currentCurrency: 'EUR' });
    handleAuthStateChange('INITIAL_SESSION', null);
    expect([AppState.businessName, AppState.currentCurrency]).toEqual(['Fern Bakery', 'EUR']);
    expect(localStorage.getItem('quillfern-business-name')).toBeNull();
  });

  it('a renewal answered after it drops the renewed session again; the next sign-in is followed', () => {
    signedInWithToken('a-token');
    loadAppData.mockClear();
    logOut();
    handleAuthStateChange('TOKEN_REFRESHED', sessionOf('user-1', 'renewed-token'));
    expect(AppState.currentUserId).toBeNull();
    expect(document.querySelector('.auth-screen')).not.toBeNull();
    expect(sent.filter((entry) => entry === 'stored session dropped')).toHaveLength(2);
    expect(loadAppData).not.toHaveBeenCalled();

    handleAuthStateChange('SIGNED_IN', sessionOf('user-1', 'new-token'));
    handleAuthStateChange('TOKEN_REFRESHED', sessionOf('user-1', 'newer-token'));
    expect(AppState.currentUserId).toBe('user-1');
    expect(loadAppData).toHaveBeenCalledTimes(1);
    expect(reloadSameAccountData).toHaveBeenCalledTimes(1);
  });

  it('an edit dialog left open closes, so the next account never finds it', async () => {
    signedIn({
      editDialogOpen: true,
      editDialogDraft: { id: 7, type: 'expense', amount: '5', category: 'Food', note: 'A', date: '2026-01-01' },
    });
    await logOut();
    expect(AppState.editDialogOpen).toBe(false);
  });
});

describe("the backend's notice of a sign-out", () => {
  const ok = { data: null, error: null };
  const unavailable = { data: null, error: new AuthRetryableFetchError('Service Unavailable', 503) };
  const offline = { data: null, error: new AuthRetryableFetchError('Failed to fetch', 0) };
  const failing = { data: null, error: new AuthApiError('Database error', 500, 'unexpected_failure') };
  const expired = { data: null, error: new AuthApiError('invalid JWT', 401, 'bad_jwt') };
  const gone = { data: null, error: new AuthSessionMissingError() };
  // An answer whose record could not be read (cut off, or not JSON): no status.
  const unreadable = { data: null, error: new AuthUnknownError('Unexpected end of JSON input', null) };
  const thrown = new TypeError('Failed to fetch');

  // When each notice went out, in ms after the first, and under which token.
  let sentAt;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    window.alert = vi.fn();
    sentAt = [];
  });

  /** Answers the notices in turn with `answers`, the last one for every notice after. */
  function answerInTurn(answers) {
    const started = Date.now();
    let next = 0;
    logoutAnswer.next = async () => {
      sentAt.push(Date.now() - started);
      const answer = answers[Math.min(next, answers.length - 1)];
      next += 1;
      if (answer === thrown) throw thrown;
      return answer;
    };
  }

  // Nothing queued for the analytics, so the notice goes at once.
  const signOutOf = (token) => {
    handleAuthStateChange('SIGNED_IN', sessionOf('user-1', token));
    analytics.AnalyticsState.analyticsQueue.length = 0;
    logOut();
  };

  it.each([
    ['answered at once', [ok], [0]],
    ['a 503, then answered', [unavailable, ok], [0, 1000]],
    ['no answer, a 500, a throw, then answered', [offline, failing, thrown, ok], [0, 1000, 3000, 7000]],
    ['an unreadable answer, then answered', [unreadable, ok], [0, 1000]],
    ['a 503, then refused as expired', [unavailable, expired], [0, 1000]],
    ['refused as expired at once', [expired], [0]],
    ['a session the backend no longer has', [gone], [0]],
    ['a 503 every time', [unavailable], [0, 1000, 3000, 7000, 15000]],
    ['no answer every time', [offline], [0, 1000, 3000, 7000, 15000]],
  ])('%s: sent at the times due, under the ending session each time', async (_case, answers, times) => {
    answerInTurn(answers);
    signOutOf('ending-token');
    // Every timer it arms, however far off, has run.
    await vi.runAllTimersAsync();
    expect(sentAt).toEqual(times);
    expect(sent.filter((entry) => entry.startsWith('logout'))).toEqual(times.map(() => 'logout ending-token'));
    expect(sentAt.at(-1)).toBeLessThan(30_000);
    expect(window.alert).not.toHaveBeenCalled();
  });

  it('the tries go on under the ending session after the next account has signed in, and reach nothing of it', async () => {
    answerInTurn([unavailable, unavailable, ok]);
    signOutOf('ending-token');
    await vi.advanceTimersByTimeAsync(0);
    handleAuthStateChange('SIGNED_IN', sessionOf('user-b', 'b-token'));
    renderApp();
    const shown = document.getElementById('app').innerHTML;
    await vi.runAllTimersAsync();
    expect(sent.filter((entry) => entry.startsWith('logout'))).toEqual(Array(3).fill('logout ending-token'));
    expect([AppState.currentUserId, document.getElementById('app').innerHTML]).toEqual(['user-b', shown]);
    expect([window.alert.mock.calls, auth.signOut.mock.calls, loadAppData.mock.calls.length]).toEqual([[], [], 2]);
  });
});

describe('a change of account', () => {
  // Everything the first account left behind: its list, a chosen receipt
  // with a finished scan under review, an edit, and its history filters and
  // dashboard choices.
  const leftByA = () => ({
    currentTab: 'transactions',
    loadedTransactions: [
      { id: 4, user_id: 'user-1', type: 'expense', amount: 9, category: 'Food', note: 'A', date: '2026-01-01' },
    ],
    selectedReceiptFile: new File(['jpg bytes'], '004.jpg', { type: 'image/jpeg' }),
    receiptStatusText: 'Receipt scanned: Other - ALERT',
    scanInProgress: true,
    receiptReviewOpen: true,
    receiptReviewDraft: { amount: '4.00', category: 'Other', note: 'ALERT', date: '2026-01-01', merchant: 'ALERT' },
    editDialogOpen: true,
    editDialogDraft: { id: 4, type: 'expense', amount: '9', category: 'Food', note: 'A', date: '2026-01-01' },
    historySearchText: 'smith',
    historyTypeFilter: 'expense',
    historyCategoryFilter: 'Food',
    dashboardPeriod: '12m',
    categoryChartMode: 'income',
    dataBusy: true,
  });
  const accountParts = () => {
    const { currentTab, ...parts } = leftByA();
    return Object.fromEntries(Object.keys(parts).map((name) => [name, AppState[name]]));
  };

  it.each([
    ['signing out', () => logOut(), null],
    ['a signed-out event', () => handleAuthStateChange('SIGNED_OUT', null), null],
    ['another account signing in', () => handleAuthStateChange('SIGNED_IN', sessionOf('user-b', 'b-token')), 'user-b'],
  ])('%s leaves nothing of the account before', async (_name, change, nextUser) => {
    signedIn(leftByA());
    await change();
    expect(AppState.currentUserId).toBe(nextUser);
    expect(accountParts()).toEqual({
      loadedTransactions: [],
      selectedReceiptFile: null,
      receiptStatusText: '',
      scanInProgress: false,
      receiptReviewOpen: false,
      receiptReviewDraft: { amount: '', category: 'Other', note: '', date: expect.any(String), merchant: '' },
      editDialogOpen: false,
      editDialogDraft: expect.objectContaining({ id: null, amount: '', note: '' }),
      historySearchText: '',
      historyTypeFilter: 'all',
      historyCategoryFilter: 'all',
      dashboardPeriod: '30d',
      categoryChartMode: 'expense',
      dataBusy: false,
    });
  });

  it("the next account's transactions page shows none of it", () => {
    signedIn({ ...leftByA(), dataBusy: false });
    renderApp();
    expect(document.querySelector('.selected-file-name').textContent).toBe('004.jpg');
    handleAuthStateChange('SIGNED_IN', sessionOf('user-b', 'b-token'));
    renderApp(); // as the load it starts does
    expect(document.querySelector('.selected-file-chip')).toBeNull();
    expect(document.querySelector('.receipt-status').textContent).toBe(
      'Take a photo or choose a receipt image to scan it',
    );
    expect(document.getElementById('scan-receipt-btn').textContent).toBe('Scan receipt');
    expect([document.querySelector('.modal-backdrop'), document.getElementById('transaction-search').value]).toEqual([
      null,
      '',
    ]);
    expect(document.querySelector('.filter-btn.active').dataset.filter).toBe('all');
  });

  it('a token refresh of the same account keeps all of it', () => {
    signedIn(leftByA());
    const before = accountParts();
    handleAuthStateChange('TOKEN_REFRESHED', sessionOf('user-1', 'refreshed-token'));
    expect(accountParts()).toEqual(before);
  });

  it.each([
    ['a renewed token', 'TOKEN_REFRESHED', 'user-1', [0, 1]],
    ['the page shown again', 'SIGNED_IN', 'user-1', [0, 1]],
    ['another account', 'SIGNED_IN', 'user-b', [1, 0]],
  ])('%s loads behind the busy panel only for another account', (_case, event, userId, loads) => {
    signedIn({ ...leftByA(), dataBusy: false });
    handleAuthStateChange(event, sessionOf(userId, `${userId}-token`));
    expect([loadAppData.mock.calls.length, reloadSameAccountData.mock.calls.length]).toEqual(loads);
  });
});

describe('a stored session at start-up', () => {
  it.each([
    ['a token the service refuses', true, new AuthApiError('invalid JWT', 403, 'bad_jwt')],
    [
      'no token accepted at all',
      true,
      new AuthApiError('This endpoint requires a valid Bearer token', 401, 'no_authorization'),
    ],
    ['a user that is gone', true, new AuthApiError('User not found', 404, 'user_not_found')],
    ['no answer', false, new AuthRetryableFetchError('Failed to fetch', 0)],
    ['a failing service', false, new AuthApiError('Database error', 500, 'unexpected_failure')],
    ['no stored session', false, new AuthSessionMissingError()],
  ])('%s: refused %s', (_name, refused, error) => {
    expect(isRefusedSession(error)).toBe(refused);
  });

  it('refused: signs out through the client, and the same session is not signed in again', async () => {
    handleAuthStateChange('SIGNED_IN', sessionOf('user-a', 'refused-token'));
    expect(AppState.currentUserId).toBe('user-a');
    auth.getUser.mockResolvedValue({ data: { user: null }, error: new AuthApiError('invalid JWT', 403, 'bad_jwt') });
    await checkSession();
    expect(auth.signOut).toHaveBeenCalledTimes(1);
    expect(AppState.currentUserId).toBeNull();
    expect(document.querySelector('.auth-screen')).not.toBeNull();

    // The client still delivers the stored entry until its sign-out is done.
    handleAuthStateChange('INITIAL_SESSION', sessionOf('user-a', 'refused-token'));
    expect(AppState.currentUserId).toBeNull();
    expect(loadAppData).toHaveBeenCalledTimes(1);

    handleAuthStateChange('SIGNED_IN', sessionOf('user-a', 'fresh-token'));
    expect(AppState.currentUserId).toBe('user-a');
  });

  it('unanswered: shows the sign-in screen but keeps the stored session', async () => {
    auth.getUser.mockResolvedValue({ data: { user: null }, error: new AuthRetryableFetchError('Failed to fetch', 0) });
    await checkSession();
    expect(AppState.currentUserId).toBeNull();
    expect(auth.signOut).not.toHaveBeenCalled();
  });
});
