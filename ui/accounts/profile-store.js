import { backendClient } from '../frame/backend-client.js';
import { requireUserId } from './current-user.js';
import { readGeneration } from '../frame/read-generation.js';
import { AppState } from '../frame/state.js';
import { sameAccountCheck } from '../frame/account-state.js';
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

const SAVED_COLUMNS = ['business_name', 'currency'];

async function upsertProfile(row) {
  const stillSameAccount = sameAccountCheck();
  const { error } = await backendClient.from('profiles').upsert(row);
  if (error) throw error;
  if (stillSameAccount()) noteStored(row);
}

function noteStored(row) {
  const stored = { ...AppState.storedProfile };
  for (const column of SAVED_COLUMNS) if (Object.hasOwn(row, column)) stored[column] = row[column];
  AppState.storedProfile = stored;
}

/**
 * The columns of `values` that differ from what the backend holds, as far as
 * the page knows: a save sends only those, so a second device's save of its
 * theme alone does not put back its older name and currency, and a save the
 * backend refused is sent again. Before the backend has said, all of them.
 * @param {{ business_name: string, currency: string }} values
 */
export function profileChange(values) {
  const stored = AppState.storedProfile ?? {};
  return Object.fromEntries(
    SAVED_COLUMNS.filter((column) => !Object.hasOwn(stored, column) || stored[column] !== values[column]).map(
      (column) => [column, values[column]],
    ),
  );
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
  noteStored(data);
  AppState.businessName = data.business_name || '';
  AppState.currentCurrency = data.currency || 'GBP';
  storeBusinessName(AppState.businessName);
  storeCurrency(AppState.currentCurrency);
}

/**
 * Saves the columns given (business_name, currency) and only those, so a
 * value another device saved meanwhile in the other stays; with none, nothing
 * is sent. A read sent before the save, or while it runs, sets neither.
 * @param {{ business_name?: string, currency?: string }} change
 */
export async function saveProfile(change) {
  const userId = requireUserId();
  if (Object.keys(change).length === 0) return;
  profileReads.listWritten();
  try {
    await upsertProfile({ id: userId, ...change });
  } finally {
    profileReads.listWritten();
  }
}
