import { backendClient } from '../frame/backend-client.js';
import { requireUserId } from './current-user.js';
import { readGeneration } from '../frame/read-generation.js';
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

// Only the newest read sets the business name and currency, and none sent
// before a save: by then the settings view has put the saved values in force.
const profileReads = readGeneration();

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
  const isNewest = profileReads.readSent();
  const { data, error } = await backendClient.from('profiles').select(PROFILE_COLUMNS).eq('id', userId).maybeSingle();
  // An answer overtaken by a newer read or a save, or for an account that has
  // signed out meanwhile, is dropped, a missing row with it: the newer read or
  // the save makes that row.
  if (!isNewest()) return;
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

/** Saves the business name and currency in force; a read sent before the save, or while it runs, sets neither. */
export async function saveProfile() {
  const userId = requireUserId();
  profileReads.listWritten();
  try {
    await upsertProfile({ id: userId, business_name: AppState.businessName, currency: AppState.currentCurrency });
  } finally {
    profileReads.listWritten();
  }
}
