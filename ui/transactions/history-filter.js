// Which loaded transactions the history shows: type, category and search together.
import { AppState } from '../frame/state.js';
import { normalizeText } from '../recognition/text-matching.js';
import { normalizeCategory } from '../recognition/categories.js';
import { amountText } from '../frame/amount.js';
import { cachedPerTransaction } from './per-transaction-cache.js';
import { shownAmount } from './history-card.js';

/**
 * What the search looks in, normalised: note, category, date, type and
 * amount, in this order, the amount both as its shortest number (12.5) and
 * as the card shows it (-£12.50), so what the person reads on a card finds it.
 */
export function transactionHaystack(transaction) {
  const { note, category, date, type, amount } = transaction;
  return normalizeText([note, category, date, type, amountText(amount), shownAmount(transaction)].join(' '));
}

// The shown amount follows the currency.
const cachedHaystack = cachedPerTransaction(transactionHaystack, () => AppState.currentCurrency);

/**
 * The loaded transactions that pass the history's three filters, in loaded
 * order (date, then id, ascending).
 * @returns {import('../accounts/transaction-store.js').Transaction[]}
 */
export function filterHistory(state = AppState) {
  const { historyTypeFilter: type, historyCategoryFilter: category } = state;
  const needle = normalizeText(String(state.historySearchText ?? '').trim());
  return state.loadedTransactions.filter(
    (transaction) =>
      (type === 'all' || transaction.type === type) &&
      (category === 'all' || normalizeCategory(transaction.category || 'Other') === category) &&
      (needle === '' || cachedHaystack(transaction).includes(needle)),
  );
}
