// The dashboard's periods: their local-time ranges, the selection of their
// transactions and the totals. Nothing is cached: each call reads the list and
// the clock afresh, so a render after midnight uses the new day.
import { AppState } from '../frame/state.js';
import { endOfDay, parseDateAtNoon, startOfOffsetMonth, startOfMonth, startOfWeek } from './local-dates.js';
import { exactAmount, sumMean, ZERO_SUM } from './amount-sum.js';

/**
 * @typedef {'7d'|'30d'|'12m'|'all'} PeriodKey
 * @typedef {{ start: Date, end: Date }} PeriodRange  local time, both ends included
 * @typedef {import('../accounts/transaction-store.js').Transaction} Transaction
 */

/** Each period's texts and the start of its range from today's end; "all" has no range. */
export const PERIODS = Object.freeze({
  '7d': {
    label: 'This week',
    chartSubtitle: 'Week view always starts on Monday',
    rangeStart: (end) => startOfWeek(end),
  },
  '30d': {
    label: 'This month',
    chartSubtitle: 'Month view is grouped from day 1 to the last day',
    rangeStart: (end) => startOfMonth(end),
  },
  '12m': {
    label: 'Last 12 months',
    chartSubtitle: 'Rolling 12 calendar months',
    rangeStart: (end) => startOfOffsetMonth(end, -11),
  },
  all: {
    label: 'All time',
    chartSubtitle: 'All months from your first recorded transaction',
    rangeStart: null,
  },
});

export const periodLabel = (period) => PERIODS[period].label;
export const periodChartSubtitle = (period) => PERIODS[period].chartSubtitle;

/** @returns {PeriodRange | null} none for "all" */
export function rangeForPeriod(period, now = new Date()) {
  const { rangeStart } = PERIODS[period];
  if (!rangeStart) return null;
  const end = endOfDay(now);
  return { start: rangeStart(end), end };
}

/**
 * The period's transactions in list order. A date after today, or one that
 * does not parse, lies in no range but still counts for "all".
 * @returns {Transaction[]}
 */
export function transactionsInPeriod(period, transactions = AppState.loadedTransactions, now = new Date()) {
  const range = rangeForPeriod(period, now);
  if (!range) return transactions;
  return transactions.filter((transaction) => {
    const date = parseDateAtNoon(transaction.date);
    return date >= range.start && date <= range.end;
  });
}

/** @returns {import('./amount-sum.js').ExactSum} */
function sumOfType(transactions, type) {
  let sum = ZERO_SUM;
  for (const transaction of transactions) {
    if (transaction.type === type) sum += exactAmount(transaction.amount);
  }
  return sum;
}

export function incomeTotal(period, transactions = AppState.loadedTransactions, now = new Date()) {
  return sumOfType(transactionsInPeriod(period, transactions, now), 'income');
}

export function expenseTotal(period, transactions = AppState.loadedTransactions, now = new Date()) {
  return sumOfType(transactionsInPeriod(period, transactions, now), 'expense');
}

export function netTotal(period, transactions = AppState.loadedTransactions, now = new Date()) {
  return incomeTotal(period, transactions, now) - expenseTotal(period, transactions, now);
}

/** The mean size of an entry, income and expense alike; 0 for an empty period. */
export function periodAverage(period, transactions = AppState.loadedTransactions, now = new Date()) {
  const selected = transactionsInPeriod(period, transactions, now);
  if (selected.length === 0) return ZERO_SUM;
  let sum = ZERO_SUM;
  for (const transaction of selected) sum += exactAmount(transaction.amount);
  return sumMean(sum, selected.length);
}
