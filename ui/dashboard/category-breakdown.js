// How the period's amounts split by category, for the category donut.
import { AppState } from '../frame/state.js';
import { normalizeCategory } from '../recognition/categories.js';
import { transactionsInPeriod } from './periods.js';
import { exactAmount, ZERO_SUM } from './amount-sum.js';

/**
 * @typedef {Object} CategoryTotal
 * @property {import('../recognition/categories.js').CategoryName} category
 * @property {import('./amount-sum.js').ExactSum} income  the category's income
 * @property {import('./amount-sum.js').ExactSum} expense  every other type's amounts
 * @property {import('./amount-sum.js').ExactSum} total  income plus expense
 * @property {number} transactionCount  both types
 */

const compareSums = (first, second) => (first > second ? 1 : first < second ? -1 : 0);

/**
 * Only categories used in the period, largest total first; equal totals by
 * name in the locale's order.
 * @param {import('./periods.js').PeriodKey} period
 * @returns {CategoryTotal[]}
 */
export function buildCategoryBreakdown(period, transactions = AppState.loadedTransactions, now = new Date()) {
  const byCategory = new Map();
  for (const transaction of transactionsInPeriod(period, transactions, now)) {
    const category = normalizeCategory(transaction.category.trim() || 'Other');
    let entry = byCategory.get(category);
    if (!entry) {
      entry = { category, income: ZERO_SUM, expense: ZERO_SUM, total: ZERO_SUM, transactionCount: 0 };
      byCategory.set(category, entry);
    }
    const amount = exactAmount(transaction.amount);
    if (transaction.type === 'income') entry.income += amount;
    else entry.expense += amount;
    entry.total += amount;
    entry.transactionCount += 1;
  }
  return [...byCategory.values()].sort((a, b) => compareSums(b.total, a.total) || a.category.localeCompare(b.category));
}
