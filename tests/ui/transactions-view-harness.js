import { vi } from 'vitest';
import { AppState, renderApp, setUpPage, signedIn } from './frame-harness.js';
import { AnalyticsState } from '../../ui/analytics/analytics.js';
import { storeCalls } from './transaction-store-mock.js';

// The mock of the transaction store the view tests share; its state starts
// afresh with every view opened.
export { storeCalls, mockTransactionStore } from './transaction-store-mock.js';

/** A loaded transaction as the store makes it. */
export const tx = (id, type, amount, category, note, date) => ({
  id,
  user_id: 'user-1',
  type,
  amount,
  category,
  note,
  date,
  created_at: '',
});

/** A fresh page signed in on the transactions view with these transactions loaded; alerts and console errors caught. */
export function openTransactionsView(loadedTransactions) {
  storeCalls.inserted.length = 0;
  storeCalls.reloads = 0;
  storeCalls.failure = null;
  storeCalls.reloadFailure = null;
  storeCalls.meanwhile = null;
  localStorage.clear();
  setUpPage();
  signedIn({ currentTab: 'transactions', loadedTransactions });
  AnalyticsState.analyticsQueue.length = 0;
  window.alert = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
}

/** Opens the receipt review on a scanned Tesco receipt of £12.35, as a finished scan leaves it. */
export function openReceiptReview() {
  AppState.receiptReviewDraft = {
    amount: '12.35',
    category: 'Food',
    note: 'Tesco',
    date: '2026-01-05',
    merchant: 'Tesco',
  };
  AppState.receiptReviewOpen = true;
  renderApp();
}
