import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';

// The upload goes through the backend client; a stub records each batch and
// lets a test decide when and how it ends.
const uploads = [];
vi.mock('../../ui/frame/backend-client.js', () => ({
  backendClient: {
    from: (table) => ({
      insert: (rows) => new Promise((resolve, reject) => uploads.push({ table, rows, resolve, reject })),
    }),
  },
}));

const analytics = await import('../../ui/analytics/analytics.js');
const { AnalyticsState, trackEvent, trackTabView, trackAppOpenOnce, setAnalyticsUser, forgetTrackedTab } = analytics;

const names = (rows) => rows.map((r) => r.metadata.n);
const track = (count, from = 0) => {
  for (let i = from; i < from + count; i += 1) trackEvent('tab_view', { n: i });
};
const finish = async (upload, result = { error: null }) => {
  upload.resolve(result);
  await vi.advanceTimersByTimeAsync(0);
};

beforeEach(() => {
  // The delay itself is under test here: the system's timers, on a fake clock.
  vi.useFakeTimers();
  analytics.setAnalyticsTimers();
  uploads.length = 0;
  localStorage.clear();
  analytics.initAnalytics();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('queue and flush timing', () => {
  it('the first event starts one 900 ms timer that later events do not restart', async () => {
    track(1);
    await vi.advanceTimersByTimeAsync(300);
    track(4, 1);
    await vi.advanceTimersByTimeAsync(599);
    expect(uploads).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(uploads).toHaveLength(1);
    expect(uploads[0].table).toBe('app_analytics_events');
    expect(names(uploads[0].rows)).toEqual([0, 1, 2, 3, 4]);
  });

  it('the 20th event flushes at once and cancels the pending timer', async () => {
    track(19);
    expect(uploads).toHaveLength(0);
    track(1, 19);
    expect(uploads).toHaveLength(1);
    expect(uploads[0].rows).toHaveLength(20);
    await finish(uploads[0]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(uploads).toHaveLength(1);
    expect(AnalyticsState.analyticsFlushTimer).toBeNull();
  });

  it('45 events go as 20, 20 and 5, each after the previous upload ended', async () => {
    track(45);
    expect(uploads.map((u) => u.rows.length)).toEqual([20]);
    await finish(uploads[0]);
    expect(uploads.map((u) => u.rows.length)).toEqual([20, 20]);
    await finish(uploads[1]);
    expect(uploads.map((u) => u.rows.length)).toEqual([20, 20, 5]);
    expect(names(uploads[2].rows)).toEqual([40, 41, 42, 43, 44]);
  });

  it('a flush in flight is not doubled; events queued meanwhile go right after it', async () => {
    track(1);
    await vi.advanceTimersByTimeAsync(900);
    expect(uploads).toHaveLength(1);
    track(2, 1);
    await analytics.flushAnalytics();
    await vi.advanceTimersByTimeAsync(900);
    expect(uploads).toHaveLength(1);
    await finish(uploads[0]);
    expect(uploads).toHaveLength(2);
    expect(names(uploads[1].rows)).toEqual([1, 2]);
  });

  it.each([
    ['refused', (u) => u.resolve({ error: { message: 'denied', code: '42501' } }), 'Analytics insert failed'],
    ['thrown', (u) => u.reject(new Error('boom')), 'Analytics request failed'],
  ])('a %s batch is dropped with one warning and the next batch still goes', async (_kind, fail, warning) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    track(2);
    await vi.advanceTimersByTimeAsync(900);
    fail(uploads[0]);
    await vi.advanceTimersByTimeAsync(0);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe(warning);
    expect(AnalyticsState.analyticsQueue).toEqual([]);
    track(1, 2);
    await vi.advanceTimersByTimeAsync(900);
    expect(uploads).toHaveLength(2);
    expect(names(uploads[1].rows)).toEqual([2]);
  });

  it('a flush goes on, batch after batch, until the queue is empty and no upload is in flight', async () => {
    track(1);
    analytics.flushAnalytics();
    track(21, 1);
    await finish(uploads[0]);
    await finish(uploads[1]);
    expect(AnalyticsState.analyticsFlushInFlight).toBe(true);
    await finish(uploads[2]);
    expect(AnalyticsState.analyticsFlushInFlight).toBe(false);
    expect(uploads.map((u) => u.rows.length)).toEqual([1, 20, 1]);
    expect(AnalyticsState.analyticsQueue).toEqual([]);
  });

  it('flushing an idle queue sends nothing', async () => {
    await analytics.flushAnalytics();
    expect(uploads).toHaveLength(0);
  });

  it('a page that becomes hidden uploads without waiting for the timer', async () => {
    analytics.registerAnalyticsListeners();
    track(3);
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    document.dispatchEvent(new Event('visibilitychange'));
    expect(uploads).toHaveLength(1);
  });
});

describe('the event record', () => {
  it('carries identity, platform and size in the ten keys, in order', async () => {
    setAnalyticsUser('user-7');
    window.happyDOM.setViewport({ width: 700, height: 500 });
    trackEvent('settings_saved', { theme: 'dark', currency: 'GBP' }, 'settings');
    await vi.advanceTimersByTimeAsync(900);
    const [row] = uploads[0].rows;
    expect(Object.keys(row)).toEqual([
      'user_id',
      'device_id',
      'session_id',
      'event_name',
      'tab_name',
      'app_platform',
      'is_mobile',
      'viewport_width',
      'viewport_height',
      'metadata',
    ]);
    expect(row).toMatchObject({
      user_id: 'user-7',
      device_id: localStorage.getItem('tallyvane-analytics-device-id'),
      session_id: AnalyticsState.analyticsSessionId,
      event_name: 'settings_saved',
      tab_name: 'settings',
      app_platform: 'web',
      is_mobile: true,
      viewport_width: 700,
      viewport_height: 500,
    });
  });

  it('undefined metadata entries are dropped, null kept', async () => {
    trackEvent('receipt_scan_succeeded', { category: 'Food', merchant: null, amount_found: undefined });
    await vi.advanceTimersByTimeAsync(900);
    expect(uploads[0].rows[0].metadata).toEqual({ category: 'Food', merchant: null });
    expect(uploads[0].rows[0].user_id).toBeNull();
  });

  it('the device id survives a reload, the session id does not', () => {
    const first = { device: AnalyticsState.analyticsDeviceId, session: AnalyticsState.analyticsSessionId };
    analytics.initAnalytics();
    expect(AnalyticsState.analyticsDeviceId).toBe(first.device);
    expect(AnalyticsState.analyticsSessionId).not.toBe(first.session);
  });

  it('"app_open" is queued once per load; "tab_view" only when the tab changes, again after forgetting', () => {
    trackAppOpenOnce('anonymous');
    trackAppOpenOnce('authenticated');
    trackTabView('dashboard');
    trackTabView('dashboard');
    trackTabView('settings');
    forgetTrackedTab();
    trackTabView('settings');
    expect(AnalyticsState.analyticsQueue.map((e) => `${e.event_name}:${e.tab_name ?? e.metadata.auth_state}`)).toEqual([
      'app_open:anonymous',
      'tab_view:dashboard',
      'tab_view:settings',
      'tab_view:settings',
    ]);
  });
});

describe('detectPlatformTag', () => {
  afterEach(() => {
    delete window.__HOST_BRIDGE__;
  });
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64)', false, 'web'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', false, 'web-ios'],
    ['Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', false, 'web-ios'],
    ['Mozilla/5.0 (Linux; Android 14)', false, 'web-android'],
    ['Mozilla/5.0 (Linux; Android 14)', true, 'host-android'],
    ['Mozilla/5.0 (X11; Linux x86_64)', true, 'host-desktop'],
  ])('%s with bridge=%s → %s', (agent, bridge, tag) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    if (bridge) window.__HOST_BRIDGE__ = {};
    expect(analytics.detectPlatformTag()).toBe(tag);
  });
});
