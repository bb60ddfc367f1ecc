import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { loadOrCreateProfile } from './profile-store.js';
import { loadTransactions } from './transaction-store.js';
import { failureMessage } from '../frame/failure-message.js';
import { sameUserCheck } from './current-user.js';

/**
 * Loads profile and transactions behind the busy panel; never raises. A load
 * whose user has changed meanwhile (signed out, or another account) ends
 * quietly: the sign-out has cleared the busy flag, and any new user's own
 * load shows its outcome.
 */
export async function loadAppData() {
  const stillSameUser = sameUserCheck();
  AppState.dataBusy = true;
  renderApp();
  try {
    await loadOrCreateProfile();
    if (stillSameUser()) await loadTransactions();
  } catch (failure) {
    console.error(failure);
    if (stillSameUser()) window.alert(failureMessage(failure, 'Failed to load data'));
  } finally {
    if (stillSameUser()) {
      AppState.dataBusy = false;
      renderApp();
    }
  }
}
