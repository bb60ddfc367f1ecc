import { AppState } from './state.js';
import { readStoredText, writeStoredText } from './storage.js';

/** @typedef {'dark'|'light'} ThemeName */
/** @typedef {'GBP'|'EUR'|'USD'} CurrencyCode */

export const BUSINESS_NAME_STORAGE_KEY = 'quillfern-business-name';
export const CURRENCY_STORAGE_KEY = 'quillfern-currency';
export const THEME_STORAGE_KEY = 'quillfern-theme';

// Loaders take whatever text is stored; only an empty or absent entry (or
// unusable storage) gives the default.

export function loadBusinessName() {
  return readStoredText(BUSINESS_NAME_STORAGE_KEY) || '';
}

/** @param {string} name */
export function storeBusinessName(name) {
  writeStoredText(BUSINESS_NAME_STORAGE_KEY, name);
}

export function loadCurrency() {
  return readStoredText(CURRENCY_STORAGE_KEY) || 'GBP';
}

/** @param {string} code */
export function storeCurrency(code) {
  writeStoredText(CURRENCY_STORAGE_KEY, code);
}

/** @returns {ThemeName} */
export function loadTheme() {
  return readStoredText(THEME_STORAGE_KEY) === 'light' ? 'light' : 'dark';
}

/** @param {ThemeName} theme */
export function storeTheme(theme) {
  writeStoredText(THEME_STORAGE_KEY, theme);
}

/** Puts exactly one theme class on the body, from AppState.currentTheme. */
export function applyThemeClass() {
  document.body.classList.remove('theme-light', 'theme-dark');
  document.body.classList.add(`theme-${AppState.currentTheme}`);
}
