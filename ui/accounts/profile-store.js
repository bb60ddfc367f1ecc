import { backendClient } from '../frame/backend-client.js';
import { requireUserId } from './current-user.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { AppState } from '../frame/state.js';
import { storeBusinessName, storeCurrency } from '../frame/preferences.js';

/**
 * @typedef {Object} ProfileRow
 * @property {string} id  the account's id
 * @property {string} business_name
 * @property {string} currency
 * @property {string} created_at
 */

const PROFILE_COLUMNS = 'id, business_name, currency, created_at';

async function upsertProfile(row) {
  const { error } = await backendClient.from('profiles').upsert(row);
  if (error) throw error;
}

/** The first profile row of an account, from the locally kept values; these stay as they are. */
export async function createProfileFromLocalValues(userId) {
  await upsertProfile({
    id: userId,
    business_name: AppState.businessName || '',
    currency: AppState.currentCurrency || 'GBP',
  });
}

/** Reads the profile into AppState, or creates it from the local values. The row wins. */
export async function loadOrCreateProfile() {
  const userId = requireUserId();
  const stillSameAccount = sameAccountCheck();
  const { data, error } = await backendClient.from('profiles').select(PROFILE_COLUMNS).eq('id', userId).maybeSingle();
  // An answer for an account that has signed out meanwhile is dropped.
  if (!stillSameAccount()) return;
  if (error) throw error;
  if (!data) {
    await createProfileFromLocalValues(userId);
    return;
  }
  AppState.businessName = data.business_name || '';
  AppState.currentCurrency = data.currency || 'GBP';
  storeBusinessName(AppState.businessName);
  storeCurrency(AppState.currentCurrency);
}

export async function saveProfile() {
  const userId = requireUserId();
  await upsertProfile({ id: userId, business_name: AppState.businessName, currency: AppState.currentCurrency });
}
