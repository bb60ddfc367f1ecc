import { describe, it, expect, beforeEach } from 'vitest';
import { useSignedInPageAt, tx } from './dashboard-fixtures.js';
import { AppState, renderApp } from './frame-harness.js';
import { exactAmount, sumText, sumMean } from '../../ui/dashboard/amount-sum.js';
import { incomeTotal, expenseTotal, netTotal, periodAverage } from '../../ui/dashboard/periods.js';
import { buildChartSeries } from '../../ui/dashboard/chart-series.js';
import { buildCategoryBreakdown } from '../../ui/dashboard/category-breakdown.js';
import { donutRows } from '../../ui/dashboard/category-donut.js';

const LARGEST = 999999999999.99;
const sumOf = (amounts) => amounts.reduce((sum, amount) => sum + exactAmount(amount), 0n);

describe('adding amounts', () => {
  it.each([
    ['tenths that binary numbers cannot hold', [0.1, 0.2], '0.3'],
    ['ten pennies ten times', Array(10).fill(0.1), '1'],
    ['pennies onto a large amount', [999999999999.98, 0.01], '999999999999.99'],
    ['up to a trillion', [LARGEST, 0.01], '1000000000000'],
    // Past 2^53 millionths a binary number has no room for the pennies.
    ['a hundred of the largest amount', Array(100).fill(LARGEST), '99999999999999'],
    ['the largest amount and a penny, a hundred times', Array(100).fill([LARGEST, 0.01]).flat(), '100000000000000'],
    ['six decimals', [123456789.123456, 0.000001], '123456789.123457'],
    ['six decimals past 2^53 millionths', Array(10).fill(999999999.999999), '9999999999.99999'],
    ['six decimals either side of a billion', [999999999.999999, 1000000000.000001], '2000000000'],
    ['three decimals into pennies', [12.345, 0.005], '12.35'],
    ['a long ledger of the same price', Array(2000).fill(19.99), '39980'],
    ['a result below zero', [0.1, -0.3], '-0.2'],
    ['nothing', [], '0'],
  ])('%s', (_case, amounts, expected) => {
    expect(sumText(sumOf(amounts))).toBe(expected);
  });

  it.each([
    ['a seventh place rounds up', 0.0000005, '0.000001'],
    ['and down', 0.0000004, '0'],
    ['a number written with an exponent', 1e-7, '0'],
  ])('takes an amount to the millionth: %s', (_case, amount, expected) => {
    expect(sumText(exactAmount(amount))).toBe(expected);
  });

  it.each([
    ['an even share', 100n * 10n ** 6n, 4, '25'],
    ['half a millionth rounds away from zero', 1n, 2, '0.000001'],
    ['below zero too', -1n, 2, '-0.000001'],
    ['a third', 10n ** 6n, 3, '0.333333'],
    ['the mean of a hundred of the largest amounts', sumOf(Array(100).fill(LARGEST)), 100, '999999999999.99'],
  ])('a mean: %s', (_case, sum, count, expected) => {
    expect(sumText(sumMean(sum, count))).toBe(expected);
  });
});

describe('sums past 2^53 pennies on the dashboard', () => {
  useSignedInPageAt('2025-03-12T15:00:00');

  it('shows every total to the penny', () => {
    AppState.loadedTransactions = [
      ...Array.from({ length: 100 }, () => tx('2025-03-10', 'income', LARGEST, 'Sales')),
      tx('2025-03-11', 'expense', 0.01, 'Food'),
    ];
    expect([incomeTotal('30d'), expenseTotal('30d'), netTotal('30d'), periodAverage('30d')].map(sumText)).toEqual([
      '99999999999999',
      '0.01',
      '99999999999998.99',
      '990099009900.980297',
    ]);
    renderApp();
    const texts = (selector) => [...document.querySelectorAll(selector)].map((el) => el.textContent);
    expect(texts('.dashboard-balance')).toEqual(['£99,999,999,999,998.99']);
    expect(texts('.overview-metric strong')).toEqual(['£99,999,999,999,999.00', '£0.01', '£990,099,009,900.98']);
    expect(texts('.chart-bar-value').filter(Boolean)).toEqual(['£99,999,999,999,999.00 / £0.01']);
    expect(texts('.category-legend-total')).toEqual(['£0.01']);
  });
});

describe('a ledger balanced in pennies', () => {
  useSignedInPageAt('2025-03-12T15:00:00'); // a Wednesday
  beforeEach(() => {
    AppState.loadedTransactions = [
      tx('2025-03-10', 'income', 0.3, 'Sales'),
      tx('2025-03-11', 'expense', 0.1, 'Food'),
      tx('2025-03-11', 'expense', 0.2, 'Food'),
    ];
  });

  it('totals to a net of exactly zero in every period', () => {
    for (const period of ['7d', '30d', '12m', 'all']) {
      const totals = [incomeTotal(period), expenseTotal(period), netTotal(period)].map(sumText);
      expect([period, ...totals]).toEqual([period, '0.3', '0.3', '0']);
    }
  });

  it('reads as balanced on the dashboard, not as overspent', () => {
    renderApp();
    const balance = document.querySelector('.dashboard-balance');
    expect([balance.textContent, balance.className]).toEqual(['£0.00', 'dashboard-balance positive']);
    expect(document.querySelector('.dashboard-hero-card p').textContent).toBe(
      'Income and expenses are balanced for this month.',
    );
    expect([...document.querySelectorAll('.dashboard-meta-chip')].map((chip) => chip.textContent)).toContain(
      'cash positive',
    );
  });

  it('gives the chart buckets and the categories their decimal sums', () => {
    const tuesday = buildChartSeries('7d')[1];
    expect([tuesday.label, sumText(tuesday.income), sumText(tuesday.expense)]).toEqual(['Tue', '0', '0.3']);
    const food = buildCategoryBreakdown('30d').find((entry) => entry.category === 'Food');
    expect([food.expense, food.total].map(sumText)).toEqual(['0.3', '0.3']);
  });

  it('folds the categories beyond the fifth into an "Other" row of their decimal sum', () => {
    const categories = ['Food', 'Fuel', 'Rent', 'Travel', 'Office', 'Marketing', 'Utilities'];
    const totals = categories.map((category, i) => ({
      category,
      income: 0n,
      expense: exactAmount(i < 5 ? 10 - i : [0.1, 0.2][i - 5]),
      total: 0n,
      transactionCount: 1,
    }));
    const other = donutRows(totals, 'expense').at(-1);
    expect([other.category, sumText(other.total), other.transactionCount]).toEqual(['Other', '0.3', 2]);
  });
});

describe('the donut of pennies', () => {
  useSignedInPageAt('2025-03-12T15:00:00');

  // Added as binary numbers these make 0.16000000000000003, of which 0.1 is
  // just under 62.5 % and was shown as 62 %.
  it('shares out the decimal sum of its rows, and says that sum as its "Total"', () => {
    AppState.loadedTransactions = [
      tx('2025-03-11', 'expense', 0.1, 'Food'),
      tx('2025-03-11', 'expense', 0.05, 'Fuel'),
      tx('2025-03-11', 'expense', 0.01, 'Rent'),
    ];
    expect(donutRows(buildCategoryBreakdown('30d'), 'expense').map((row) => [row.category, row.share])).toEqual([
      ['Food', 62.5],
      ['Fuel', 31.25],
      ['Rent', 6.25],
    ]);
    renderApp();
    const texts = (selector) => [...document.querySelectorAll(selector)].map((el) => el.textContent);
    expect(texts('.category-inline-pill strong')).toEqual(['63%', '31%', '6%']);
    expect(texts('.category-donut-summary strong')).toEqual(['£0.16']);
    expect([...document.querySelectorAll('.donut-segment')].map((el) => el.getAttribute('stroke-dasharray'))).toEqual([
      '62.5 37.5',
      '31.25 68.75',
      '6.25 93.75',
    ]);
  });
});
