import { describe, it, expect } from 'vitest';
import { useSignedInPageAt, tx } from './dashboard-fixtures.js';
import { AppState, renderApp, resizeTo } from './frame-harness.js';
import { renderBarChart, captionRoom } from '../../ui/dashboard/bar-chart.js';
import { renderCategoryDonut } from '../../ui/dashboard/category-donut.js';
import { exactAmount } from '../../ui/dashboard/amount-sum.js';

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const texts = (selector) => $$(selector).map((el) => el.textContent);

function heroTexts() {
  return {
    eyebrow: $('.dashboard-overview-eyebrow').textContent,
    balance: $('.dashboard-balance').textContent,
    balanceClass: $('.dashboard-balance').className,
    message: $('.dashboard-hero-card p').textContent,
    chips: texts('.dashboard-meta-chip'),
    metrics: $$('.overview-metric').map((card) => [...card.children].map((c) => c.textContent).join(' | ')),
  };
}

// As written, unrounded.
const barHeights = () => $$('.chart-bar').map((bar) => bar.getAttribute('style').replace(/^height: /, ''));

useSignedInPageAt('2025-03-12T15:00:00'); // a Wednesday

describe('dashboard page', () => {
  it('shows an empty ledger with zeros, zero bars and the donut empty state', () => {
    renderApp();
    expect(heroTexts()).toEqual({
      eyebrow: 'This month',
      balance: '£0.00',
      balanceClass: 'dashboard-balance positive',
      message: 'Start adding transactions to build a clearer picture for this month.',
      chips: ['0 transactions', '0 categories', 'cash positive'],
      metrics: ['Income | £0.00 | Money in', 'Expenses | £0.00 | Money out', 'Average | £0.00 | 0 entries'],
    });
    expect(texts('.chart-label')).toEqual(['1-7', '8-14', '15-21', '22-28', '29-31']);
    expect(new Set(barHeights())).toEqual(new Set(['4px']));
    expect(texts('.chart-bar-value')).toEqual(['', '', '', '', '']);
    expect($('.dashboard-categories-panel .empty-state').textContent).toBe('No expense categories in this period');
    expect(texts('.category-donut-switch-btn.active')).toEqual(['Expense']);

    $('.period-btn[data-period="all"]').click();
    expect($('.dashboard-chart-panel .empty-state').textContent).toBe('No chart data yet');
    expect($('.chart-card')).toBeNull();
  });

  it('lays out the page in order: hero card, then the chart panel above the categories panel', () => {
    renderApp();
    const main = $('main.main-content');
    expect([...main.children].map((el) => `${el.tagName} ${el.className}`)).toEqual([
      'SECTION panel dashboard-hero-card',
      'SECTION dashboard-grid',
    ]);
    expect([...$('.dashboard-grid').children].map((el) => el.className)).toEqual([
      'panel dashboard-chart-panel',
      'panel dashboard-categories-panel',
    ]);
    expect(texts('.panel-header h3')).toEqual(['Cash flow trend', 'Categories']);
    expect(texts('.chart-subtitle')).toEqual([
      'Month view is grouped from day 1 to the last day',
      'How the full budget is split by category',
    ]);
    expect(
      $$('.dashboard-chart-header > *').map((el) => el.tagName + (el.className ? `.${el.className}` : '')),
    ).toEqual(['DIV', 'DIV.dashboard-periods dashboard-periods-inline']);
  });

  it('a single transaction reads in the singular', () => {
    AppState.loadedTransactions = [tx('2025-03-03', 'income', 12.5, 'Sales')];
    renderApp();
    const hero = heroTexts();
    expect(hero.chips).toEqual(['1 transaction', '1 category', 'cash positive']);
    expect(hero.metrics[2]).toBe('Average | £12.50 | 1 entry');
  });

  describe('switching period', () => {
    // Seen on Wednesday 12 March 2025.
    const LEDGER = [
      tx('2024-01-15', 'income', 1000, 'Salary'),
      tx('2025-01-20', 'expense', 300, 'Rent'),
      tx('2025-03-03', 'income', 200, 'Sales'),
      tx('2025-03-11', 'expense', 50, 'Food'),
      tx('2025-03-12', 'expense', 20, 'Fuel'),
      tx('2025-03-14', 'income', 999, 'Sales'), // after today
    ];

    it.each([
      [
        '7d',
        'Week',
        'This week',
        '-£70.00',
        ['2 transactions', '2 categories', 'watch spend'],
        '£70.00 more has gone out than come in during this week.',
        [7, 'Mon', 'Sun'],
      ],
      [
        '30d',
        'Month',
        'This month',
        '£130.00',
        ['3 transactions', '3 categories', 'cash positive'],
        '£130.00 more has come in than gone out during this month.',
        [5, '1-7', '29-31'],
      ],
      [
        '12m',
        '12M',
        'Last 12 months',
        '-£170.00',
        ['4 transactions', '4 categories', 'watch spend'],
        '£170.00 more has gone out than come in during last 12 months.',
        [12, 'Apr', 'Mar'],
      ],
      [
        'all',
        'All',
        'All time',
        '£1,829.00',
        ['6 transactions', '5 categories', 'cash positive'],
        '£1,829.00 more has come in than gone out during all time.',
        [15, 'Jan 24', 'Mar 25'],
      ],
    ])('%s', (period, buttonText, eyebrow, balance, chips, message, [bucketCount, firstLabel, lastLabel]) => {
      AppState.loadedTransactions = LEDGER;
      renderApp();
      const button = $(`.period-btn[data-period="${period}"]`);
      expect(button.textContent).toBe(buttonText);
      button.click();
      expect(AppState.dashboardPeriod).toBe(period);
      expect($$('.period-btn.active').map((b) => b.dataset.period)).toEqual([period]);
      const hero = heroTexts();
      expect([hero.eyebrow, hero.balance, hero.chips, hero.message]).toEqual([eyebrow, balance, chips, message]);
      expect(hero.balanceClass).toBe(`dashboard-balance ${balance.startsWith('-') ? 'negative' : 'positive'}`);
      const labels = texts('.chart-label');
      expect([labels.length, labels[0], labels.at(-1)]).toEqual([bucketCount, firstLabel, lastLabel]);
    });

    it('"all" draws its fifteen months in a scrolling chart', () => {
      AppState.loadedTransactions = LEDGER;
      AppState.dashboardPeriod = 'all';
      renderApp();
      expect($('.chart-bars').getAttribute('style')).toBe('width: max(100%, 1260px)');
      expect($('.chart-scroll-hint').textContent).toBe('Scroll sideways to see the full period');
    });

    it('the figures follow the chosen currency', () => {
      AppState.loadedTransactions = LEDGER;
      AppState.currentCurrency = 'USD';
      renderApp();
      expect(heroTexts().metrics).toEqual([
        'Income | US$200.00 | Money in',
        'Expenses | US$70.00 | Money out',
        'Average | US$90.00 | 3 entries',
      ]);
      expect(texts('.chart-bar-value')).toEqual(['US$200.00 / US$0.00', 'US$0.00 / US$70.00', '', '', '']);
    });

    it('the period stays chosen across tabs and renders', () => {
      renderApp();
      $('.period-btn[data-period="12m"]').click();
      $('.nav-item[data-tab="settings"]').click();
      $('.nav-item[data-tab="dashboard"]').click();
      resizeTo(700);
      expect($$('.period-btn.active').map((b) => b.dataset.period)).toEqual(['12m']);
    });
  });

  it('a net of exactly 0 with transactions is cash positive and balanced', () => {
    AppState.loadedTransactions = [tx('2025-03-03', 'income', 40), tx('2025-03-04', 'expense', 40)];
    renderApp();
    const hero = heroTexts();
    expect([hero.balance, hero.balanceClass, hero.chips[2], hero.message]).toEqual([
      '£0.00',
      'dashboard-balance positive',
      'cash positive',
      'Income and expenses are balanced for this month.',
    ]);
  });

  it('escapes a currency code that the platform cannot format', () => {
    AppState.currentCurrency = '<img src=x onerror=alert(1)>';
    AppState.loadedTransactions = [tx('2025-03-03', 'expense', 5, 'Food')];
    renderApp();
    expect($('main img')).toBeNull();
    expect($('.dashboard-balance').textContent).toBe('-<img src=x onerror=alert(1)>\u00a05.00');
  });
});

describe('bar chart', () => {
  const bucket = (income, expense, label = 'x') => ({
    label,
    income: exactAmount(income),
    expense: exactAmount(expense),
  });
  const draw = (buckets, period = '7d') => {
    document.body.innerHTML = renderBarChart(buckets, period);
    return barHeights();
  };

  it.each([
    [
      'the largest value fills the chart; a hundredth of it still shows 10 px; zero shows 4 px',
      [bucket(200, 2), bucket(0, 100)],
      ['140px', '10px', '4px', '70px'],
    ],
    ['values below 1 are scaled against 1, not stretched', [bucket(0.5, 0.25)], ['70px', '35px']],
    ['heights are not rounded', [bucket(3, 1)], ['140px', `${140 / 3}px`]],
  ])('%s', (_name, buckets, expected) => {
    expect(draw(buckets)).toEqual(expected);
  });

  it.each([
    ['7d', 'chart-bars dual-chart chart-bars-static', 'chart-scroll-area'],
    ['30d', 'chart-bars dual-chart chart-bars-static', 'chart-scroll-area'],
    ['12m', 'chart-bars dual-chart chart-bars-static chart-bars-compact', 'chart-scroll-area'],
    ['all', 'chart-bars dual-chart chart-bars-scrollable', 'chart-scroll-area is-scrollable'],
  ])('%s draws its bars container', (period, barsClass, areaClass) => {
    draw([bucket(1, 2)], period);
    expect([$('.chart-bars').className, $('.chart-scroll-area').className]).toEqual([barsClass, areaClass]);
    expect($('.chart-bars').hasAttribute('style')).toBe(period === 'all');
  });

  it.each([
    [5, false, 'width: max(100%, 420px)'],
    [6, true, 'width: max(100%, 504px)'],
    [10, true, 'width: max(100%, 840px)'],
  ])('"all" with %i buckets: scroll hint %s, %s', (count, hint, style) => {
    draw(
      Array.from({ length: count }, () => bucket(1, 1)),
      'all',
    );
    expect(Boolean($('.chart-scroll-hint'))).toBe(hint);
    expect($('.chart-bars').getAttribute('style')).toBe(style);
  });

  // The stylesheet turns a caption in a group narrower than its room; a ten-digit figure has no such group.
  it.each([
    ['£0.00', 32],
    ['£200.00', 48],
    ['£12,345.67', 64],
    ['£123,456.78', 74],
    ['£1,234,567.89', null],
    ['£1,234,567,890.00', null],
  ])('a caption of %s needs %s px at 10px', (figure, room) => {
    expect(captionRoom(figure)).toBe(room);
  });

  it('marks each caption with the room of its wider figure, or as upright when no group has it', () => {
    draw([bucket(200, 0.5), bucket(1234567890, 42.1), bucket(0, 0)]);
    expect(
      $$('.chart-bar-value').map((el) => [el.className, el.dataset.room ?? null, el.getAttribute('style')]),
    ).toEqual([
      ['chart-bar-value', '48', '--figure-ems: 4.58'],
      ['chart-bar-value upright', null, '--figure-ems: 10.62'],
      ['chart-bar-value', null, null],
    ]);
  });

  it('draws the legend, then per bucket its caption, the income bar, the expense bar and the label', () => {
    AppState.currentCurrency = 'EUR';
    draw([bucket(1234.5, 0, 'Mon')]);
    expect(texts('.chart-legend-item')).toEqual(['Income', 'Expense']);
    const group = $('.chart-bar-group');
    expect([...group.children].map((el) => el.className)).toEqual([
      'chart-bar-value',
      'chart-bar-wrap dual-bar-wrap',
      'chart-label',
    ]);
    expect($$('.dual-bar-wrap > div').map((el) => el.className)).toEqual([
      'chart-bar income-bar',
      'chart-bar expense-bar',
    ]);
    expect([$('.chart-bar-value').textContent, $('.chart-label').textContent]).toEqual(['€1,234.50 / €0.00', 'Mon']);
  });
});

describe('category donut', () => {
  const total = (category, income, expense, transactionCount = 1) => ({
    category,
    income: exactAmount(income),
    expense: exactAmount(expense),
    total: exactAmount(income) + exactAmount(expense),
    transactionCount,
  });
  const draw = (totals, mode = 'expense') => {
    AppState.categoryChartMode = mode;
    document.body.innerHTML = renderCategoryDonut(totals);
  };
  const legendRows = () =>
    $$('.category-legend-row').map((row) =>
      [
        row.querySelector('.category-legend-dot').style.background,
        ...[...row.querySelectorAll('strong, small, .category-legend-total')].map((el) => el.textContent),
      ].join(' | '),
    );
  const segments = () =>
    $$('.donut-segment').map((c) => [
      c.getAttribute('stroke'),
      c.getAttribute('stroke-dasharray'),
      c.getAttribute('stroke-dashoffset'),
    ]);

  it('folds everything past the fifth row into one "Other" row in the sixth colour', () => {
    draw([
      total('Rent', 0, 400, 1),
      total('Food', 0, 200, 3),
      total('Other', 0, 150, 2),
      total('Fuel', 0, 100, 1),
      total('Office', 0, 80, 1),
      total('Software', 0, 40, 2),
      total('Marketing', 0, 30, 1),
    ]);
    expect(legendRows()).toEqual([
      '#5ab2ff | Rent | 40% • 1 transaction | £400.00',
      '#3dd598 | Food | 20% • 3 transactions | £200.00',
      '#ffd166 | Other | 15% • 2 transactions | £150.00',
      '#ff6b6b | Fuel | 10% • 1 transaction | £100.00',
      '#7c83fd | Office | 8% • 1 transaction | £80.00',
      '#8ea0b7 | Other | 7% • 3 transactions | £70.00',
    ]);
    expect(segments()).toHaveLength(6);
    expect($('.category-donut-summary').textContent).toBe('£1,000.00Total expense');
    expect(texts('.category-inline-pill')).toEqual([
      'Rent40%',
      'Food20%',
      'Other15%',
      'Fuel10%',
      'Office8%',
      'Other7%',
    ]);
  });

  it('segments start at the top and follow one another round the ring', () => {
    draw([total('Rent', 0, 50), total('Food', 0, 25), total('Fuel', 0, 25)]);
    expect(segments()).toEqual([
      ['#5ab2ff', '50 50', '25'],
      ['#3dd598', '25 75', '-25'],
      ['#ffd166', '25 75', '-50'],
    ]);
    const circles = $$('svg.category-donut-chart circle');
    expect([
      circles[0].getAttribute('stroke'),
      circles.at(-1).getAttribute('class'),
      circles.at(-1).getAttribute('r'),
    ]).toEqual(['rgba(142,160,183,0.14)', 'category-donut-core', '11.4']);
  });

  it('three equal rows read 33% each', () => {
    draw([total('Food', 0, 10), total('Fuel', 0, 10), total('Rent', 0, 10)]);
    expect(texts('.category-inline-pill strong')).toEqual(['33%', '33%', '33%']);
  });

  it('shows the chosen type only, in breakdown order, with both types counted', () => {
    const breakdown = [total('Food', 300, 20, 2), total('Fuel', 0, 100, 1), total('Sales', 90, 0, 1)];
    draw(breakdown, 'expense');
    expect(legendRows()).toEqual([
      '#5ab2ff | Food | 17% • 2 transactions | £20.00',
      '#3dd598 | Fuel | 83% • 1 transaction | £100.00',
    ]);
    draw(breakdown, 'income');
    expect(legendRows()).toEqual([
      '#5ab2ff | Food | 77% • 2 transactions | £300.00',
      '#3dd598 | Sales | 23% • 1 transaction | £90.00',
    ]);
    expect($('.category-donut-summary span').textContent).toBe('Total income');
  });

  it('the switch changes the shown type; with no income it stays, as drawn over a chart, above the empty state', () => {
    AppState.loadedTransactions = [tx('2025-03-03', 'expense', 30, 'Food')];
    renderApp();
    expect(
      $$('.category-donut-switch-btn').map(
        (b) => `${b.dataset.categoryMode}:${b.textContent}:${b.classList.contains('active')}`,
      ),
    ).toEqual(['expense:Expense:true', 'income:Income:false']);
    $('.category-donut-switch-btn[data-category-mode="income"]').click();
    expect(AppState.categoryChartMode).toBe('income');
    expect($('.dashboard-categories-panel .empty-state').textContent).toBe('No income categories in this period');
    const emptySwitch = $('.category-donut-switch').outerHTML;
    expect($$('.category-donut-switch-btn.active').map((b) => b.dataset.categoryMode)).toEqual(['income']);

    AppState.loadedTransactions = [...AppState.loadedTransactions, tx('2025-03-04', 'income', 10, 'Sales')];
    renderApp();
    expect($('.category-donut-switch').outerHTML).toBe(emptySwitch);
    expect(legendRows()).toEqual(['#5ab2ff | Sales | 100% • 1 transaction | £10.00']);
  });
});
