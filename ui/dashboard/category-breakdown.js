// How the period's amounts split by category, for the category donut.
import { AppState } from '../frame/state.js';
import { normalizeCategory } from '../recognition/categories.js';
import { transactionsInPeriod } from './periods.js';
import { addAmounts } from './amount-sum.js';

/**
 * @typedef {Object} CategoryTotal
 * @property {import('../recognition/categories.js').CategoryName} category
 * @property {number} income  the category's income
 * @property {number} expense  every other type's amounts
 * @property {number} total  income plus expense
 * @property {number} transactionCount  both types
 */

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
      entry = { category, income: 0, expense: 0, total: 0, transactionCount: 0 };
      byCategory.set(category, entry);
    }
    if (transaction.type === 'income') entry.income = addAmounts(entry.income, transaction.amount);
    else entry.expense = addAmounts(entry.expense, transaction.amount);
    entry.total = addAmounts(entry.total, transaction.amount);
    entry.transactionCount += 1;
  }
  return [...byCategory.values()].sort((a, b) => b.total - a.total || a.category.localeCompare(b.category));
}
