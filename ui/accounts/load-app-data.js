import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { loadOrCreateProfile } from './profile-store.js';
import { loadTransactions } from './transaction-store.js';
import { failureMessage } from '../frame/failure-message.js';
import { sameAccountCheck } from '../frame/account-state.js';

/**
 * Loads profile and transactions behind the busy panel; never raises. A load
 * whose user has changed meanwhile (signed out, or another account) ends
 * quietly: the sign-out has cleared the busy flag, and any new user's own
 * load shows its outcome.
 */
export async function loadAppData() {
  const stillSameAccount = sameAccountCheck();
  AppState.dataBusy = true;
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
      renderApp();
    }
  }
}
