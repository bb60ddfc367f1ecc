// Income against expense per bucket of time, for the cash-flow bar chart.
import { AppState } from '../frame/state.js';
import {
  endOfDay,
  endOfMonth,
  parseDateAtNoon,
  startOfMonth,
  startOfOffsetMonth,
  startOfWeek,
  toLocalDateKey,
  toLocalMonthKey,
} from './local-dates.js';
import { transactionsInPeriod } from './periods.js';
import { exactAmount, ZERO_SUM } from './amount-sum.js';

/** @typedef {{ label: string, income: import('./amount-sum.js').ExactSum, expense: import('./amount-sum.js').ExactSum }} ChartBucket */

const WEEK_SPAN_STARTS = [1, 8, 15, 22, 29];

/**
 * The date's month cut into spans starting on the 1st, 8th, 15th, 22nd and
 * 29th (those the month has), each ending six days on or at the month's end.
 * @returns {import('./periods.js').PeriodRange[]}
 */
export function weeksOfMonth(date) {
  const year = date.getFullYear();
  const month = date.getMonth();
  const lastDay = endOfMonth(date).getDate();
  return WEEK_SPAN_STARTS.filter((day) => day <= lastDay).map((day) => ({
    start: new Date(year, month, day),
    end: endOfDay(new Date(year, month, Math.min(day + 6, lastDay))),
  }));
}

const dateLabel = (date, options) => date.toLocaleDateString('en-GB', options);

function monthBuckets(firstMonth, lastMonth, labelOptions) {
  const buckets = [];
  for (let month = firstMonth; month <= lastMonth; month = startOfOffsetMonth(month, 1)) {
    buckets.push({ key: toLocalMonthKey(month), label: dateLabel(month, labelOptions) });
  }
  return buckets;
}

const monthKeyOf = (transaction) => toLocalMonthKey(parseDateAtNoon(transaction.date));

/**
 * Per period: its buckets (key and label, oldest first) and the key of the
 * bucket a transaction belongs to.
 */
const BUCKET_SCHEMES = {
  '7d': (now) => {
    const monday = startOfWeek(now);
    const buckets = Array.from({ length: 7 }, (_, offset) => {
      const day = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + offset);
      const key = toLocalDateKey(day);
      return { key, label: dateLabel(parseDateAtNoon(key), { weekday: 'short' }) };
    });
    // The stored text as it is, not parsed.
    return { buckets, keyOf: (transaction) => transaction.date };
  },
  '30d': (now) => ({
    buckets: weeksOfMonth(now).map((span, position) => ({
      key: position,
      label: `${span.start.getDate()}-${span.end.getDate()}`,
    })),
    keyOf: (transaction) => Math.floor((parseDateAtNoon(transaction.date).getDate() - 1) / 7),
  }),
  '12m': (now) => ({
    buckets: monthBuckets(startOfOffsetMonth(now, -11), startOfMonth(now), { month: 'short' }),
    keyOf: monthKeyOf,
  }),
  all: (now, transactions) => {
    // Every listed month, a later one than today's included, since all of
    // them count in the period's totals. The list is ordered by date, so its
    // ends are the earliest and the latest.
    if (transactions.length === 0) return { buckets: [], keyOf: monthKeyOf };
    const first = startOfMonth(parseDateAtNoon(transactions[0].date));
    const latest = startOfMonth(parseDateAtNoon(transactions.at(-1).date));
    const last = latest > now ? latest : startOfMonth(now);
    return { buckets: monthBuckets(first, last, { month: 'short', year: '2-digit' }), keyOf: monthKeyOf };
  },
};

/**
 * @param {import('./periods.js').PeriodKey} period
 * @returns {ChartBucket[]} oldest first
 */
export function buildChartSeries(period, transactions = AppState.loadedTransactions, now = new Date()) {
  const { buckets, keyOf } = BUCKET_SCHEMES[period](now, transactions);
  const byKey = new Map(buckets.map(({ key, label }) => [key, { label, income: ZERO_SUM, expense: ZERO_SUM }]));
  for (const transaction of transactionsInPeriod(period, transactions, now)) {
    const bucket = byKey.get(keyOf(transaction));
    if (!bucket) continue;
    if (transaction.type === 'income') bucket.income += exactAmount(transaction.amount);
    else if (transaction.type === 'expense') bucket.expense += exactAmount(transaction.amount);
  }
  return [...byKey.values()];
}
