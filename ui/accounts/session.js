import { backendClient } from '../frame/backend-client.js';
import { loadAppData, reloadSameAccountData } from './load-app-data.js';
import { createProfileFromLocalValues } from './profile-store.js';
import { resetBusinessPreferences } from './business-preferences.js';
import { isRefusedSession } from './refused-session.js';
import { AppState } from '../frame/state.js';
import { changeAccount } from '../frame/account-state.js';
import { renderApp } from '../frame/render.js';
import {
  setAnalyticsUser,
  trackAppOpenOnce,
  forgetTrackedTab,
  trackEvent,
  sendQueuedEventsAs,
} from '../analytics/analytics.js';

// The access token of the session the page last followed, and one the backend
// refused: the client keeps delivering the stored session until its sign-out
// has gone through, and a refused one must not be signed in again.
let followedAccessToken = null;
let refusedAccessToken = null;
// Set by a sign-out here until the next session other than a renewal: a
// renewal asked for before the sign-out and answered after it stores the
// ended session again, and must not sign its account back in.
let signedOutHere = false;

/** Forgets both tokens and any sign-out, as at load. */
export function forgetSessionTokens() {
  followedAccessToken = null;
  refusedAccessToken = null;
  signedOutHere = false;
}

function authStateOf(userId) {
  return userId ? 'authenticated' : 'anonymous';
}

/**
 * Makes the user (or nobody) the signed-in account. Leaving one drops all of
 * it: its state, its business name and currency on this device, and the tab
 * the analytics saw last (the next account's first view is its own).
 * @returns {boolean} whether the account changed
 */
function switchAccount(userId) {
  const leaving = AppState.currentUserId;
  if (!changeAccount(userId)) return false;
  if (leaving != null) {
    resetBusinessPreferences();
    forgetTrackedTab();
  }
  return true;
}

/**
 * Makes the user (or nobody) the signed-in one and ends the sign-in decision.
 * @returns {boolean} whether the account changed
 */
function adoptUser(userId) {
  const changed = switchAccount(userId);
  setAnalyticsUser(AppState.currentUserId);
  trackAppOpenOnce(authStateOf(AppState.currentUserId));
  AppState.authBusy = false;
  return changed;
}

/** Registers an account; signs in at once when the service answers with a session. */
export async function registerAccount(email, password) {
  AppState.authError = '';
  const { data, error } = await backendClient.auth.signUp({ email, password });
  if (error) throw error;
  const hasSession = Boolean(data.session);
  switchAccount(hasSession ? data.user.id : null);
  setAnalyticsUser(AppState.currentUserId);
  trackEvent('auth_register_success', { has_session: hasSession });
  if (AppState.currentUserId) await createProfileFromLocalValues(AppState.currentUserId);
}

export async function logIn(email, password) {
  AppState.authError = '';
  const { data, error } = await backendClient.auth.signInWithPassword({ email, password });
  if (error) throw error;
  switchAccount(data.user.id);
  setAnalyticsUser(AppState.currentUserId);
  trackEvent('auth_login_success');
}

export async function sendPasswordResetEmail(email) {
  AppState.authError = '';
  const { error } = await backendClient.auth.resetPasswordForEmail(email);
  if (error) throw error;
}

/**
 * Ends the session on this device at once, whatever the backend answers or
 * whether it answers at all: the sign-in screen shows now, and the stored
 * session is gone, so a reload stays signed out. The backend hears of it
 * afterwards, in the background (asked again while it does not answer or
 * fails), and nothing it answers reaches the person.
 */
export async function logOut() {
  const accessToken = followedAccessToken;
  // The queued rows name this user; they go up with its token, which no
  // longer is the client's once its entry is dropped below.
  const eventsSent = sendQueuedEventsAs(accessToken);
  signedOutHere = true;
  switchAccount(null);
  setAnalyticsUser(null);
  forgetStoredSession();
  renderApp();
  tellBackendOfSignOut(accessToken, eventsSent);
}

// The client's own sign-out, of either scope, asks the backend first and
// keeps its stored session when there is no answer; this drops the entry
// without asking, and tells the other tabs as the client's sign-out does.
function forgetStoredSession() {
  backendClient.auth._removeSession().catch((failure) => console.error(failure));
}

// Until the backend hears of the sign-out, its session and refresh token stay
// valid. A notice it did not answer, or failed on, goes again under the same
// token, a few times and further apart each time, all within a quarter minute.
const SIGN_OUT_NOTICE_RETRY_DELAYS_MS = [1000, 2000, 4000, 8000];

// No answer at all (status 0, or an answer cut off before its record was read:
// no status), or a failure on the backend's side. A refusal (4xx) stays one.
function mayGoThroughLater(error) {
  const status = error?.status;
  return typeof status !== 'number' || status === 0 || status >= 500;
}

async function tellBackendOfSignOut(accessToken, eventsSent) {
  await eventsSent;
  if (!accessToken) return;
  let error = null;
  for (const delay of [0, ...SIGN_OUT_NOTICE_RETRY_DELAYS_MS]) {
    if (delay) await new Promise((resolve) => setTimeout(resolve, delay));
    ({ error } = await backendClient.auth.admin.signOut(accessToken).catch((exception) => ({ error: exception })));
    if (!error || !mayGoThroughLater(error)) break;
  }
  if (error) console.warn('The backend was not told of the sign-out', error);
}

/** Ends a session the backend refused: nobody is signed in, and the client drops its entry. */
async function endRefusedSession() {
  refusedAccessToken = followedAccessToken;
  adoptUser(null);
  renderApp();
  const { error } = await backendClient.auth.signOut().catch((exception) => ({ error: exception }));
  if (error) console.error(error);
}

/** The start-up session check; never raises. */
export async function checkSession() {
  AppState.authBusy = true;
  AppState.authError = '';
  let answer;
  try {
    answer = await backendClient.auth.getUser();
  } catch (exception) {
    answer = { data: null, error: exception };
  }
  if (answer.error) {
    console.error(answer.error);
    if (isRefusedSession(answer.error)) return endRefusedSession();
    adoptUser(null);
    renderApp();
    return;
  }
  adoptUser(answer.data?.user?.id);
  if (AppState.currentUserId) await loadAppData();
  else renderApp();
}

/**
 * Follows every auth-state event. A session of another account loads its
 * data behind the busy panel; one of the account signed in already (a renewed
 * token, the page shown again) loads it again behind the page, keeping what
 * it shows and what was typed.
 */
export function handleAuthStateChange(event, session) {
  if (signedOutHere && session) {
    if (event === 'TOKEN_REFRESHED') {
      forgetStoredSession();
      return;
    }
    signedOutHere = false;
  }
  const usable = session && session.access_token !== refusedAccessToken ? session : null;
  followedAccessToken = usable?.access_token ?? null;
  const userId = usable?.user?.id ?? null;
  const changed = adoptUser(userId);
  if (AppState.currentUserId) {
    (changed ? loadAppData() : reloadSameAccountData()).catch((failure) => {
      console.error('onAuthStateChange loadAppData error:', failure);
      AppState.dataBusy = false;
      AppState.dataLoading = false;
      renderApp();
    });
    return;
  }
  renderApp();
}

export function registerAuthListener() {
  backendClient.auth.onAuthStateChange(handleAuthStateChange);
}
