import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { loadOrCreateProfile } from './profile-store.js';
import { loadTransactions } from './transaction-store.js';
import { failureMessage } from './failure-message.js';

/** Loads profile and transactions behind the busy panel; never raises. */
export async function loadAppData() {
  AppState.dataBusy = true;
  renderApp();
  try {
    await loadOrCreateProfile();
    await loadTransactions();
  } catch (failure) {
    console.error(failure);
    window.alert(failureMessage(failure, 'Failed to load data'));
  } finally {
    AppState.dataBusy = false;
    renderApp();
  }
}
