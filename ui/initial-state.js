// The first value of every member of AppState, of every subsystem: start-up
// wiring beside main.js, so the frame, which declares AppState, imports none
// of the folders whose members it holds.
import { AppState } from './frame/state.js';
import { resetAccountState } from './frame/account-state.js';
import { loadBusinessName, loadCurrency, loadTheme } from './frame/preferences.js';
import { isMobileWidth } from './frame/layout.js';
import { loadCategoryMemory } from './recognition/category-memory.js';

/**
 * Sets every member to its initial value: first the account's own, which
 * read nothing, then the others in declaration order.
 */
export function initAppState() {
  resetAccountState();
  AppState.currentTab = 'dashboard';
  AppState.authScreenMode = 'login';
  AppState.authBusy = true;
  AppState.authError = '';
  AppState.currentUserId = null;
  AppState.authEmailText = '';
  AppState.authPasswordText = '';
  AppState.businessName = loadBusinessName();
  AppState.currentCurrency = loadCurrency();
  AppState.currentTheme = loadTheme();
  AppState.categoryMemory = loadCategoryMemory();
  AppState.isMobileLayout = isMobileWidth(window.innerWidth);
  return AppState;
}
