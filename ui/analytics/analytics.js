import { backendClient } from '../frame/backend-client.js';
import { isMobileWidth } from '../frame/layout.js';
import { readStoredText, writeStoredText } from '../frame/storage.js';

export const ANALYTICS_TABLE = 'app_analytics_events';
export const DEVICE_ID_STORAGE_KEY = 'tallyvane-analytics-device-id';
export const ANALYTICS_FLUSH_DELAY_MS = 900;
export const ANALYTICS_BATCH_SIZE = 20;

/**
 * @typedef {Object} AnalyticsEvent
 * @property {string|null} user_id
 * @property {string} device_id
 * @property {string} session_id
 * @property {string} event_name
 * @property {string|null} tab_name
 * @property {string} app_platform
 * @property {boolean} is_mobile
 * @property {number} viewport_width
 * @property {number} viewport_height
 * @property {Record<string, unknown>} metadata
 */

function initialAnalyticsState() {
  return {
    analyticsUserId: null,
    appOpenSent: false,
    lastTrackedTab: null,
    analyticsFlushTimer: null,
    analyticsFlushInFlight: false,
    analyticsQueue: [],
    analyticsSessionId: '',
    analyticsDeviceId: '',
  };
}

/** The module's own state; separate from AppState. */
export const AnalyticsState = initialAnalyticsState();

export function generateAnalyticsId() {
  if (typeof globalThis.crypto?.randomUUID === 'function') return globalThis.crypto.randomUUID();
  return `tallyvane-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`;
}

export function loadOrCreateDeviceId() {
  const stored = readStoredText(DEVICE_ID_STORAGE_KEY);
  if (stored) return stored;
  const id = generateAnalyticsId();
  writeStoredText(DEVICE_ID_STORAGE_KEY, id);
  return id;
}

export function detectPlatformTag() {
  const agent = String(navigator.userAgent ?? '').toLowerCase();
  const bridge = typeof window.__HOST_BRIDGE__ !== 'undefined';
  const android = agent.includes('android');
  if (bridge) return android ? 'host-android' : 'host-desktop';
  if (android) return 'web-android';
  if (agent.includes('iphone') || agent.includes('ipad')) return 'web-ios';
  return 'web';
}

export function dropUndefinedEntries(record) {
  return Object.fromEntries(Object.entries(record ?? {}).filter(([, value]) => value !== undefined));
}

// The flush delay's timer functions, looked up when called; a test hands in
// timers it controls.
const SYSTEM_TIMERS = { setTimeout: (run, ms) => setTimeout(run, ms), clearTimeout: (id) => clearTimeout(id) };
let flushTimers = SYSTEM_TIMERS;

/** Runs the flush delay on the given timers; without any, on the system's. */
export function setAnalyticsTimers(timers = SYSTEM_TIMERS) {
  flushTimers = timers;
}

/** Back to the state before any event: no timer armed, nothing queued or in flight, no ids. */
export function resetAnalyticsState() {
  if (AnalyticsState.analyticsFlushTimer !== null) flushTimers.clearTimeout(AnalyticsState.analyticsFlushTimer);
  Object.assign(AnalyticsState, initialAnalyticsState());
}

/** Sets up the module state at load: fresh queue, a new session id, the stored device id. */
export function initAnalytics() {
  resetAnalyticsState();
  AnalyticsState.analyticsSessionId = generateAnalyticsId();
  AnalyticsState.analyticsDeviceId = loadOrCreateDeviceId();
}

export function setAnalyticsUser(userId) {
  AnalyticsState.analyticsUserId = userId ?? null;
}

export function forgetTrackedTab() {
  AnalyticsState.lastTrackedTab = null;
}

export function trackEvent(eventName, metadata = {}, tabName = null) {
  const width = window.innerWidth;
  enqueueAnalyticsEvent({
    user_id: AnalyticsState.analyticsUserId,
    device_id: AnalyticsState.analyticsDeviceId,
    session_id: AnalyticsState.analyticsSessionId,
    event_name: eventName,
    tab_name: tabName,
    app_platform: detectPlatformTag(),
    is_mobile: isMobileWidth(width),
    viewport_width: width,
    viewport_height: window.innerHeight,
    metadata: dropUndefinedEntries(metadata),
  });
}

export function trackAppOpenOnce(authState) {
  if (AnalyticsState.appOpenSent) return;
  AnalyticsState.appOpenSent = true;
  trackEvent('app_open', { auth_state: authState, path: window.location.pathname });
}

export function trackTabView(tab) {
  if (tab === AnalyticsState.lastTrackedTab) return;
  AnalyticsState.lastTrackedTab = tab;
  trackEvent('tab_view', {}, tab);
}

export function enqueueAnalyticsEvent(event) {
  AnalyticsState.analyticsQueue.push(event);
  if (AnalyticsState.analyticsQueue.length >= ANALYTICS_BATCH_SIZE) {
    flushAnalytics();
    return;
  }
  // Never restarted: the first event of a quiet spell decides the upload time.
  if (AnalyticsState.analyticsFlushTimer === null) {
    AnalyticsState.analyticsFlushTimer = flushTimers.setTimeout(() => {
      AnalyticsState.analyticsFlushTimer = null;
      flushAnalytics();
    }, ANALYTICS_FLUSH_DELAY_MS);
  }
}

function disarmFlushTimer() {
  if (AnalyticsState.analyticsFlushTimer === null) return;
  flushTimers.clearTimeout(AnalyticsState.analyticsFlushTimer);
  AnalyticsState.analyticsFlushTimer = null;
}

/** One insert of events; with an access token, under that session rather than the client's. Never raises. */
async function insertEvents(batch, accessToken = null) {
  try {
    const insert = backendClient.from(ANALYTICS_TABLE).insert(batch);
    if (accessToken) insert.setHeader('Authorization', `Bearer ${accessToken}`);
    const { error } = await insert;
    if (error) console.warn('Analytics insert failed', error);
  } catch (exception) {
    console.warn('Analytics request failed', exception);
  }
}

export async function flushAnalytics() {
  const state = AnalyticsState;
  if (state.analyticsFlushInFlight || state.analyticsQueue.length === 0) return;
  disarmFlushTimer();
  state.analyticsFlushInFlight = true;
  const batch = state.analyticsQueue.splice(0, ANALYTICS_BATCH_SIZE);
  try {
    await insertEvents(batch);
  } finally {
    state.analyticsFlushInFlight = false;
    if (state.analyticsQueue.length > 0) flushAnalytics();
  }
}

/**
 * Takes every queued event now and uploads them under the access token of a
 * session that is ending, since the rows name its user and the client will
 * not hold that session by the time they go. Never raises.
 */
export async function sendQueuedEventsAs(accessToken) {
  disarmFlushTimer();
  const events = AnalyticsState.analyticsQueue.splice(0);
  for (let start = 0; start < events.length; start += ANALYTICS_BATCH_SIZE) {
    await insertEvents(events.slice(start, start + ANALYTICS_BATCH_SIZE), accessToken);
  }
}

export function registerAnalyticsListeners() {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') flushAnalytics();
  });
  window.addEventListener('online', () => {
    if (AnalyticsState.analyticsQueue.length > 0) flushAnalytics();
  });
}

export function registerUnloadFlush() {
  window.addEventListener('beforeunload', () => {
    flushAnalytics();
  });
}
