import { AppState, emptyEditDraft, emptyReceiptDraft } from './state.js';
import { loadBusinessName, loadCurrency, loadTheme } from './preferences.js';
import { isMobileWidth } from './layout.js';
import { loadCategoryMemory } from '../recognition/category-memory.js';

/** Sets every member to its initial value, evaluated in declaration order. */
export function initAppState() {
  AppState.loadedTransactions = [];
  AppState.historyTypeFilter = 'all';
  AppState.currentTab = 'dashboard';
  AppState.dashboardPeriod = '30d';
  AppState.historySearchText = '';
  AppState.historyCategoryFilter = 'all';
  AppState.categoryChartMode = 'expense';
  AppState.authScreenMode = 'login';
  AppState.authBusy = true;
  AppState.authError = '';
  AppState.currentUserId = null;
  AppState.authEmailText = '';
  AppState.authPasswordText = '';
  AppState.businessName = loadBusinessName();
  AppState.currentCurrency = loadCurrency();
  AppState.currentTheme = loadTheme();
  AppState.selectedReceiptFile = null;
  AppState.receiptStatusText = '';
  AppState.scanInProgress = false;
  AppState.categoryMemory = loadCategoryMemory();
  AppState.isMobileLayout = isMobileWidth(window.innerWidth);
  AppState.dataBusy = false;
  AppState.receiptReviewOpen = false;
  AppState.editDialogOpen = false;
  AppState.editDialogDraft = emptyEditDraft();
  AppState.receiptReviewDraft = emptyReceiptDraft();
  return AppState;
}
