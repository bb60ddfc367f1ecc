import { describe, it, expect, beforeEach } from 'vitest';
import { useFakeClock, clockAt, tx } from './dashboard-fixtures.js';
import { AppState } from '../../ui/frame/state.js';
import { weeksOfMonth, buildChartSeries } from '../../ui/dashboard/chart-series.js';
import { buildCategoryBreakdown } from '../../ui/dashboard/category-breakdown.js';
import { parseDateAtNoon, toLocalDateKey } from '../../ui/dashboard/local-dates.js';
import { sumText } from '../../ui/dashboard/amount-sum.js';

// A bucket as 'label income/expense', the sums as their decimal text.
const bucketText = (bucket) => `${bucket.label} ${sumText(bucket.income)}/${sumText(bucket.expense)}`;

// The platform's own short month name (en-GB writes September "Sept" or "Sep"
// depending on its locale data).
const SEPT = new Date(2025, 8, 15).toLocaleDateString('en-GB', { month: 'short' });

useFakeClock();
beforeEach(() => {
  AppState.loadedTransactions = [];
});

describe('weeksOfMonth', () => {
  it.each([
    ['February of 28 days', '2025-02-10', ['1-7', '8-14', '15-21', '22-28']],
    ['February of 29 days', '2024-02-10', ['1-7', '8-14', '15-21', '22-28', '29-29']],
    ['April', '2025-04-30', ['1-7', '8-14', '15-21', '22-28', '29-30']],
    ['May', '2025-05-01', ['1-7', '8-14', '15-21', '22-28', '29-31']],
  ])('%s', (_name, day, expected) => {
    process.env.TZ = 'Europe/London';
    const spans = weeksOfMonth(parseDateAtNoon(day));
    expect(spans.map((s) => `${s.start.getDate()}-${s.end.getDate()}`)).toEqual(expected);
  });

  it('spans run from local midnight to the last millisecond of their last day', () => {
    process.env.TZ = 'Europe/London';
    const [first, , , , last] = weeksOfMonth(parseDateAtNoon('2025-03-15'));
    expect(
      [first.start, first.end, last.end].map((d) => [
        toLocalDateKey(d),
        d.getHours(),
        d.getMinutes(),
        d.getMilliseconds(),
      ]),
    ).toEqual([
      ['2025-03-01', 0, 0, 0],
      ['2025-03-07', 23, 59, 999],
      ['2025-03-31', 23, 59, 999],
    ]);
  });
});

describe('buildChartSeries', () => {
  it('"7d": Monday to Sunday by the stored day; days after today stay at zero', () => {
    clockAt('2025-03-12T15:00:00'); // a Wednesday
    AppState.loadedTransactions = [
      tx('2025-03-09', 'income', 500), // the Sunday before
      tx('2025-03-10', 'income', 10),
      tx('2025-03-10', 'expense', 2.5),
      tx('2025-03-12', 'expense', 5),
      tx('2025-03-12', 'transfer', 7), // neither type: no bar
      tx('2025-03-13', 'income', 99), // tomorrow
    ];
    expect(buildChartSeries('7d').map(bucketText)).toEqual([
      'Mon 10/2.5',
      'Tue 0/0',
      'Wed 0/5',
      'Thu 0/0',
      'Fri 0/0',
      'Sat 0/0',
      'Sun 0/0',
    ]);
  });

  it('"7d" has its seven zero buckets with nothing loaded', () => {
    clockAt('2025-03-16T23:00:00');
    expect(buildChartSeries('7d').map(bucketText)).toEqual(
      ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'].map((d) => `${d} 0/0`),
    );
  });

  it('"30d": by day of month into the week spans, the 29th to 31st in the fifth', () => {
    clockAt('2025-03-31T20:00:00');
    AppState.loadedTransactions = [
      tx('2025-02-28', 'expense', 1000),
      tx('2025-03-01', 'income', 1),
      tx('2025-03-07', 'income', 2),
      tx('2025-03-08', 'expense', 4),
      tx('2025-03-28', 'expense', 8),
      tx('2025-03-29', 'income', 16),
      tx('2025-03-31', 'expense', 32),
    ];
    expect(buildChartSeries('30d').map(bucketText)).toEqual([
      '1-7 3/0',
      '8-14 0/4',
      '15-21 0/0',
      '22-28 0/8',
      '29-31 16/32',
    ]);
  });

  it('"30d" in a February of 28 days has four buckets', () => {
    clockAt('2025-02-03T10:00:00');
    expect(buildChartSeries('30d').map((b) => b.label)).toEqual(['1-7', '8-14', '15-21', '22-28']);
  });

  it('"12m": twelve months, the current one last, labels without a year', () => {
    clockAt('2025-03-05T10:00:00');
    AppState.loadedTransactions = [
      tx('2024-03-31', 'income', 1000),
      tx('2024-04-01', 'income', 5),
      tx('2024-12-31', 'expense', 6),
      tx('2025-03-05', 'expense', 7),
      tx('2025-03-06', 'expense', 1000),
    ];
    const series = buildChartSeries('12m');
    expect(series.map((b) => b.label)).toEqual([
      'Apr',
      'May',
      'Jun',
      'Jul',
      'Aug',
      SEPT,
      'Oct',
      'Nov',
      'Dec',
      'Jan',
      'Feb',
      'Mar',
    ]);
    expect(series.map((b) => [b.income, b.expense].map(sumText))).toEqual([
      ['5', '0'],
      ...Array(7).fill(['0', '0']),
      ['0', '6'],
      ['0', '0'],
      ['0', '0'],
      ['0', '7'],
    ]);
  });

  it('"all": every month from the earliest transaction to now, zeros between', () => {
    clockAt('2025-01-20T10:00:00');
    AppState.loadedTransactions = [tx('2024-03-02', 'income', 50), tx('2024-03-30', 'expense', 20)];
    const series = buildChartSeries('all');
    expect(series.map((b) => b.label)).toEqual([
      'Mar 24',
      'Apr 24',
      'May 24',
      'Jun 24',
      'Jul 24',
      'Aug 24',
      `${SEPT} 24`,
      'Oct 24',
      'Nov 24',
      'Dec 24',
      'Jan 25',
    ]);
    expect(bucketText(series[0])).toBe('Mar 24 50/20');
    expect(series.slice(1).every((b) => b.income === 0n && b.expense === 0n)).toBe(true);
  });

  it('"all" has no buckets when nothing is loaded', () => {
    clockAt('2025-01-20T10:00:00');
    AppState.loadedTransactions = [];
    expect(buildChartSeries('all')).toEqual([]);
  });

  // Every month counted in the balance gets its bar, a later one than today's too.
  it.each([
    ['only a later month', [tx('2025-03-01', 'income', 80)], ['Mar 25 80/0']],
    [
      'months on both sides of today',
      [tx('2024-12-05', 'income', 3), tx('2025-01-31', 'expense', 4), tx('2025-03-01', 'income', 80)],
      ['Dec 24 3/0', 'Jan 25 0/4', 'Feb 25 0/0', 'Mar 25 80/0'],
    ],
  ])('"all" runs on to the month of a transaction dated later than today: %s', (_name, list, expected) => {
    clockAt('2025-01-20T10:00:00');
    AppState.loadedTransactions = list;
    expect(buildChartSeries('all').map(bucketText)).toEqual(expected);
  });

  it.each([
    // Tuesday 1 April local is still Monday 31 March in UTC.
    ['ahead of UTC, just after local midnight', 'Pacific/Auckland', '2025-04-01T00:30:00'],
    // Late on Tuesday 1 April local it is already Wednesday in UTC.
    ['behind UTC, late in the evening', 'America/Los_Angeles', '2025-04-01T22:30:00'],
  ])('buckets by the local day in a zone %s', (_name, zone, now) => {
    clockAt(now, zone);
    AppState.loadedTransactions = [tx('2025-03-31', 'expense', 3), tx('2025-04-01', 'income', 9)];
    expect(buildChartSeries('30d').map(bucketText)).toEqual([
      '1-7 9/0',
      '8-14 0/0',
      '15-21 0/0',
      '22-28 0/0',
      '29-30 0/0',
    ]);
    expect(buildChartSeries('7d').slice(0, 3).map(bucketText)).toEqual(['Mon 0/3', 'Tue 9/0', 'Wed 0/0']);
  });
});

describe('buildCategoryBreakdown', () => {
  beforeEach(() => clockAt('2025-03-12T12:00:00'));

  const row = (t) =>
    `${t.category} ${sumText(t.income)}/${sumText(t.expense)}=${sumText(t.total)} x${t.transactionCount}`;

  it('sums both types per category and sorts by the combined total, largest first', () => {
    AppState.loadedTransactions = [
      tx('2025-03-01', 'expense', 100, 'Fuel'),
      tx('2025-03-02', 'income', 300, 'Food'),
      tx('2025-03-03', 'expense', 20, 'Food'),
      tx('2025-03-04', 'refund', 5, 'Rent'), // any type but income counts as expense
      tx('2025-02-28', 'expense', 999, 'Office'), // outside the period
    ];
    expect(buildCategoryBreakdown('30d').map(row)).toEqual([
      'Food 300/20=320 x2',
      'Fuel 0/100=100 x1',
      'Rent 0/5=5 x1',
    ]);
  });

  it('equal totals sort by name; blank text counts as Other and aliases as their category', () => {
    AppState.loadedTransactions = [
      tx('2025-03-01', 'expense', 40, 'Fuel'),
      tx('2025-03-02', 'expense', 37, 'Food'),
      tx('2025-03-03', 'expense', 7, '   '),
      tx('2025-03-04', 'expense', 3, ' groceries '),
    ];
    expect(buildCategoryBreakdown('30d').map(row)).toEqual(['Food 0/40=40 x2', 'Fuel 0/40=40 x1', 'Other 0/7=7 x1']);
  });

  it('an empty period gives an empty breakdown', () => {
    AppState.loadedTransactions = [tx('2025-03-13', 'expense', 40, 'Fuel')];
    expect(buildCategoryBreakdown('30d')).toEqual([]);
  });
});
