import { describe, it, expect, beforeEach } from 'vitest';
import { useFakeClock, clockAt, tx } from './dashboard-fixtures.js';
import { AppState } from '../../ui/frame/state.js';
import {
  rangeForPeriod,
  transactionsInPeriod,
  incomeTotal,
  expenseTotal,
  netTotal,
  periodAverage,
  periodLabel,
  periodChartSubtitle,
} from '../../ui/dashboard/periods.js';
import { balanceMessage } from '../../ui/dashboard/balance-message.js';
import { exactAmount, sumText } from '../../ui/dashboard/amount-sum.js';
import { parseDateAtNoon, startOfWeek, endOfMonth, toLocalDateKey } from '../../ui/dashboard/local-dates.js';

// Exact sums as their decimal text, and numbers as exact sums.
const asTexts = (sums) => Object.fromEntries(Object.entries(sums).map(([name, sum]) => [name, sumText(sum)]));
const asSums = (numbers) => Object.fromEntries(Object.entries(numbers).map(([name, n]) => [name, exactAmount(n)]));

const pad = (n, width = 2) => String(n).padStart(width, '0');
const stamp = (date) =>
  `${toLocalDateKey(date)} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;

useFakeClock();
beforeEach(() => {
  AppState.loadedTransactions = [];
  AppState.currentCurrency = 'GBP';
});

describe('local dates', () => {
  it.each([
    ['a Sunday goes back six days', '2025-03-16T18:30:00', '2025-03-10 00:00:00.000'],
    ['a Monday stays', '2025-03-10T00:00:00', '2025-03-10 00:00:00.000'],
    ['across a month and year end', '2025-01-01T09:00:00', '2024-12-30 00:00:00.000'],
  ])('startOfWeek: %s', (_name, local, expected) => {
    clockAt(local);
    const date = new Date();
    const before = stamp(date);
    expect(stamp(startOfWeek(date))).toBe(expected);
    expect(stamp(date)).toBe(before);
  });

  it.each([
    ['2025-02-10', '2025-02-28 23:59:59.999'],
    ['2024-02-10', '2024-02-29 23:59:59.999'],
    ['2025-12-31', '2025-12-31 23:59:59.999'],
  ])('endOfMonth of %s', (day, expected) => {
    process.env.TZ = 'Europe/London';
    expect(stamp(endOfMonth(parseDateAtNoon(day)))).toBe(expected);
  });

  it('reads a stored day at local noon, also where the clocks change that day; anything else is invalid', () => {
    process.env.TZ = 'Europe/London';
    expect(stamp(parseDateAtNoon('2025-03-30'))).toBe('2025-03-30 12:00:00.000');
    expect(stamp(parseDateAtNoon('2025-10-26'))).toBe('2025-10-26 12:00:00.000');
    for (const text of ['', 'soon', '2025-02-30x', null]) {
      expect(Number.isNaN(parseDateAtNoon(text).getTime()), String(text)).toBe(true);
    }
  });
});

describe('period ranges in local time', () => {
  it.each([
    ['7d on a Sunday', '7d', '2025-03-16T10:00:00', '2025-03-10', '2025-03-16'],
    ['7d on a Monday holds that day only', '7d', '2025-03-10T08:00:00', '2025-03-10', '2025-03-10'],
    ['30d on the 1st holds that day only', '30d', '2025-03-01T23:59:00', '2025-03-01', '2025-03-01'],
    ['30d on the 31st holds the whole month', '30d', '2025-03-31T12:00:00', '2025-03-01', '2025-03-31'],
    ['12m in January starts in February of the year before', '12m', '2025-01-15T12:00:00', '2024-02-01', '2025-01-15'],
    ['12m in December starts in January of the same year', '12m', '2025-12-05T12:00:00', '2025-01-01', '2025-12-05'],
  ])('%s', (_name, period, now, startDay, endDay) => {
    clockAt(now);
    const range = rangeForPeriod(period);
    expect([stamp(range.start), stamp(range.end)]).toEqual([`${startDay} 00:00:00.000`, `${endDay} 23:59:59.999`]);
  });

  it('"all" has no range and keeps every transaction, also future and unreadable dates', () => {
    clockAt('2025-03-12T12:00:00');
    const list = [tx('1999-01-01'), tx('not a date'), tx('2030-06-01')];
    AppState.loadedTransactions = list;
    expect(rangeForPeriod('all')).toBeNull();
    expect(transactionsInPeriod('all')).toEqual(list);
  });

  it('each period has its label and chart subtitle', () => {
    const texts = ['7d', '30d', '12m', 'all'].map((p) => [periodLabel(p), periodChartSubtitle(p)]);
    expect(texts).toEqual([
      ['This week', 'Week view always starts on Monday'],
      ['This month', 'Month view is grouped from day 1 to the last day'],
      ['Last 12 months', 'Rolling 12 calendar months'],
      ['All time', 'All months from your first recorded transaction'],
    ]);
  });
});

describe('which transactions a period holds', () => {
  // Dates that sit right on or just past each boundary, seen on Monday 10 March 2025.
  const DATES = [
    '2024-03-31',
    '2024-04-01',
    '2025-02-28',
    '2025-03-01',
    '2025-03-09',
    '2025-03-10',
    '2025-03-11',
    'bad',
  ];

  it.each([
    ['7d', ['2025-03-10']],
    ['30d', ['2025-03-01', '2025-03-09', '2025-03-10']],
    ['12m', ['2024-04-01', '2025-02-28', '2025-03-01', '2025-03-09', '2025-03-10']],
    ['all', DATES],
  ])('%s', (period, expected) => {
    clockAt('2025-03-10T09:00:00');
    AppState.loadedTransactions = DATES.map((date) => tx(date));
    expect(transactionsInPeriod(period).map((t) => t.date)).toEqual(expected);
  });

  it('follows the clock: the same list seen a day later', () => {
    AppState.loadedTransactions = DATES.map((date) => tx(date));
    clockAt('2025-03-10T23:59:59');
    expect(transactionsInPeriod('7d').map((t) => t.date)).toEqual(['2025-03-10']);
    clockAt('2025-03-11T00:00:01');
    expect(transactionsInPeriod('7d').map((t) => t.date)).toEqual(['2025-03-10', '2025-03-11']);
  });

  it('a day on which the clocks go forward stays in its own week and month', () => {
    clockAt('2025-03-30T23:30:00');
    AppState.loadedTransactions = [tx('2025-03-23'), tx('2025-03-24'), tx('2025-03-30'), tx('2025-03-31')];
    expect(transactionsInPeriod('7d').map((t) => t.date)).toEqual(['2025-03-24', '2025-03-30']);
  });

  it.each([
    // Local 1 April 00:30 is still 31 March in UTC.
    ['ahead of UTC, just after local midnight', 'Asia/Tokyo', '2025-04-01T00:30:00', ['2025-04-01']],
    // Local 1 March 20:00 is already 2 March in UTC.
    ['behind UTC, in the evening of the 1st', 'America/New_York', '2025-03-01T20:00:00', ['2025-03-01']],
  ])('the month is the local one in a zone %s', (_name, zone, now, expected) => {
    clockAt(now, zone);
    AppState.loadedTransactions = [
      tx('2025-02-28'),
      tx('2025-03-01'),
      tx('2025-03-02'),
      tx('2025-03-31'),
      tx('2025-04-01'),
    ];
    expect(transactionsInPeriod('30d').map((t) => t.date)).toEqual(expected);
  });
});

describe('totals and average', () => {
  it.each([
    [
      'income 100 and expense 50',
      [
        ['income', 100],
        ['expense', 50],
      ],
      { income: 100, expense: 50, net: 50, average: 75 },
    ],
    [
      'more out than in',
      [
        ['income', 20],
        ['expense', 50.5],
      ],
      { income: 20, expense: 50.5, net: -30.5, average: 35.25 },
    ],
    ['nothing', [], { income: 0, expense: 0, net: 0, average: 0 }],
    [
      'a type that is neither counts in the average only',
      [
        ['income', 30],
        ['refund', 90],
      ],
      { income: 30, expense: 0, net: 30, average: 60 },
    ],
  ])('%s', (_name, entries, expected) => {
    clockAt('2025-03-12T12:00:00');
    AppState.loadedTransactions = [
      tx('2025-02-28', 'income', 1000),
      ...entries.map(([type, amount]) => tx('2025-03-05', type, amount)),
      tx('2025-03-13', 'expense', 1000),
    ];
    expect(
      asTexts({
        income: incomeTotal('30d'),
        expense: expenseTotal('30d'),
        net: netTotal('30d'),
        average: periodAverage('30d'),
      }),
    ).toEqual(asTexts(asSums(expected)));
  });

  it('take a given list and clock in place of the loaded ones', () => {
    process.env.TZ = 'Europe/London';
    const list = [tx('2024-06-03', 'income', 40), tx('2024-06-09', 'expense', 15)];
    const now = new Date('2024-06-09T08:00:00');
    expect(
      [incomeTotal('7d', list, now), expenseTotal('7d', list, now), netTotal('7d', list, now)].map(sumText),
    ).toEqual(['40', '15', '25']);
  });
});

describe('balance message', () => {
  it.each([
    ['30d', 'GBP', { income: 100, expense: 50, net: 50 }, '£50.00 more has come in than gone out during this month.'],
    ['7d', 'EUR', { income: 20, expense: 50.5, net: -30.5 }, '€30.50 more has gone out than come in during this week.'],
    ['12m', 'USD', { income: 40, expense: 40, net: 0 }, 'Income and expenses are balanced for last 12 months.'],
    [
      'all',
      'GBP',
      { income: 0, expense: 0, net: 0 },
      'Start adding transactions to build a clearer picture for all time.',
    ],
  ])('%s in %s', (period, currency, totals, expected) => {
    AppState.currentCurrency = currency;
    expect(balanceMessage(period, asSums(totals))).toBe(expected);
  });
});
