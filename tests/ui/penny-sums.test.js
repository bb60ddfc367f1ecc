import { describe, it, expect, beforeEach } from 'vitest';
import { useSignedInPageAt, tx } from './dashboard-fixtures.js';
import { AppState, renderApp } from './frame-harness.js';
import { addAmounts, subtractAmounts, sumAmounts } from '../../ui/dashboard/amount-sum.js';
import { incomeTotal, expenseTotal, netTotal } from '../../ui/dashboard/periods.js';
import { buildChartSeries } from '../../ui/dashboard/chart-series.js';
import { buildCategoryBreakdown } from '../../ui/dashboard/category-breakdown.js';
import { donutRows } from '../../ui/dashboard/category-donut.js';

describe('adding amounts', () => {
  it.each([
    ['tenths that binary numbers cannot hold', [0.1, 0.2], 0.3],
    ['ten pennies ten times', Array(10).fill(0.1), 1],
    ['pennies onto a large amount', [999999999999.98, 0.01], 999999999999.99],
    ['up to a trillion', [999999999999.99, 0.01], 1e12],
    ['six decimals', [123456789.123456, 0.000001], 123456789.123457],
    ['three decimals into pennies', [12.345, 0.005], 12.35],
    ['a long ledger of the same price', Array(2000).fill(19.99), 39980],
    ['a result below zero', [0.1, -0.3], -0.2],
    ['nothing', [], 0],
  ])('%s', (_case, amounts, expected) => {
    expect(sumAmounts(amounts)).toBe(expected);
  });

  it.each([
    ['equal decimal totals', 0.3, addAmounts(0.1, 0.2), 0],
    ['a penny more going out', 0.3, addAmounts(0.11, 0.2), -0.01],
    ['a penny more coming in', 0.31, addAmounts(0.1, 0.2), 0.01],
  ])('subtracts %s exactly', (_case, first, second, expected) => {
    const difference = subtractAmounts(first, second);
    expect(difference).toBe(expected);
    // A negative zero would be printed with its sign.
    expect(Object.is(difference, -0)).toBe(false);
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
      expect([period, incomeTotal(period), expenseTotal(period), netTotal(period)]).toEqual([period, 0.3, 0.3, 0]);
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
    expect(tuesday).toEqual({ label: 'Tue', income: 0, expense: 0.3 });
    const food = buildCategoryBreakdown('30d').find((entry) => entry.category === 'Food');
    expect([food.expense, food.total]).toEqual([0.3, 0.3]);
  });

  it('folds the categories beyond the fifth into an "Other" row of their decimal sum', () => {
    const categories = ['Food', 'Fuel', 'Rent', 'Travel', 'Office', 'Marketing', 'Utilities'];
    const totals = categories.map((category, i) => ({
      category,
      income: 0,
      expense: i < 5 ? 10 - i : [0.1, 0.2][i - 5],
      total: 0,
      transactionCount: 1,
    }));
    expect(donutRows(totals, 'expense').at(-1)).toMatchObject({ category: 'Other', total: 0.3, transactionCount: 2 });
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
