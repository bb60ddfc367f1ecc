import { vi } from 'vitest';
import { setUpPage, signedIn } from './frame-harness.js';
import { AnalyticsState } from '../../ui/analytics/analytics.js';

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
  localStorage.clear();
  setUpPage();
  signedIn({ currentTab: 'transactions', loadedTransactions });
  AnalyticsState.analyticsQueue.length = 0;
  window.alert = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
}
