import { AppState } from '../frame/state.js';
import { storeBusinessName, storeCurrency } from '../frame/preferences.js';

const DEFAULT_BUSINESS_NAME = '';
const DEFAULT_CURRENCY = 'GBP';

/**
 * Puts the device's business name and currency back to their defaults, in
 * AppState and in local storage. They came from the account that signed out,
 * and the next account's first profile row is made from them. The theme is
 * the device's own and stays.
 */
export function resetBusinessPreferences() {
  AppState.businessName = DEFAULT_BUSINESS_NAME;
  AppState.currentCurrency = DEFAULT_CURRENCY;
  storeBusinessName(AppState.businessName);
  storeCurrency(AppState.currentCurrency);
}
