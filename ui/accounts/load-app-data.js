import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { loadOrCreateProfile } from './profile-store.js';
import { loadTransactions } from './transaction-store.js';
import { failureMessage } from '../frame/failure-message.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { loadBehindPage } from '../frame/behind-page.js';

// The client renews a token on its own at most once a tick (30 s); renewals
// closer together were set off by requests, a reload's own among them when
// tokens live less than the client's renewal margin (90 s): a reload for each
// of those would renew again, without end.
const SAME_ACCOUNT_RELOAD_SPACING_MS = 30_000;

/** The load under way, with the check that its account is still the signed-in one. */
let loadUnderWay = null;
let lastSameAccountReloadAt = -Infinity;

/** Forgets the loads of the page before, as at load. */
export function forgetLoads() {
  loadUnderWay = null;
  lastSameAccountReloadAt = -Infinity;
}

function keptAsUnderWay(load) {
  const entry = { stillSameAccount: sameAccountCheck(), done: null };
  entry.done = load().finally(() => {
    if (loadUnderWay === entry) loadUnderWay = null;
  });
  loadUnderWay = entry;
  return entry.done;
}

/**
 * Loads profile and transactions behind the busy panel (a write only marks
 * the page as busy); never raises. A load
 * whose user has changed meanwhile (signed out, or another account) ends
 * quietly: the sign-out has cleared the busy flag, and any new user's own
 * load shows its outcome.
 */
export function loadAppData() {
  return keptAsUnderWay(loadBehindBusyPanel);
}

async function loadBehindBusyPanel() {
  const stillSameAccount = sameAccountCheck();
  AppState.dataBusy = true;
  AppState.dataLoading = true;
  renderApp();
  try {
    await loadOrCreateProfile();
    if (stillSameAccount()) await loadTransactions();
  } catch (failure) {
    console.error(failure);
    if (stillSameAccount()) window.alert(failureMessage(failure, 'Failed to load data'));
  } finally {
    if (stillSameAccount()) {
      AppState.dataBusy = false;
      AppState.dataLoading = false;
      renderApp();
    }
  }
}

/**
 * Loads the data of the account still signed in again (after a renewed token,
 * or the page shown again), behind the page as it stands: no busy panel, and
 * one render once the data has come, so open dialogs and drafts stay. Nothing
 * is loaded while a load or a write of the account is under way (each loads
 * the list itself), nor sooner than a renewal tick after the last such
 * reload. Never raises; a failure leaves the page as it was.
 */
export function reloadSameAccountData() {
  if (AppState.dataBusy || loadUnderWay?.stillSameAccount()) return loadUnderWay?.done ?? Promise.resolve();
  // A monotonic clock: one set back must not hold reloads off until it catches up.
  const now = performance.now();
  if (now - lastSameAccountReloadAt < SAME_ACCOUNT_RELOAD_SPACING_MS) return Promise.resolve();
  lastSameAccountReloadAt = now;
  return keptAsUnderWay(() =>
    loadBehindPage(async (stillSameAccount) => {
      await loadOrCreateProfile();
      if (stillSameAccount()) await loadTransactions();
    }),
  );
}
