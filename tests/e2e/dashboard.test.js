import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { callInPage } from './support/app-page.js';
import { openSignedInPage } from './support/signed-in-page.js';
import { measureDrawnContrast } from './support/contrast.js';
import { NOW, SCREENSHOTS, LARGEST_AMOUNT, storeLedger, useTheme } from './support/screens.js';

// The dashboard in Chromium with a ledger in the local backend, seen on
// Wednesday 12 March 2025 (noon UTC, so the same day in any zone within 11 hours).
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const LEDGER = [
  ['income', '1000', 'Salary', '', '2024-01-15'],
  ['expense', '300', 'Rent', '', '2025-01-20'],
  ['income', '200', 'Sales', '', '2025-03-03'],
  ['expense', '50', 'Food', '', '2025-03-11'],
  ['expense', '20', 'Fuel', '', '2025-03-12'],
  ['income', '999', 'Sales', '', '2025-03-14'], // after today
];

/** The dashboard on NOW, with the ledger stored and the profile's currency set first when given. */
async function openDashboard(label, { ledger = [], currency } = {}) {
  const { page, userId } = await openSignedInPage(app, { label });
  await page.clock.setFixedTime(NOW);
  storeLedger(userId, ledger);
  if (currency) queryDatabase('update public.profiles set currency = $2 where id = $1', [userId, currency]);
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  await page.waitForSelector('.dashboard-hero-card');
  return page;
}

/**
 * Gives the page a width and waits for its resize event, which can come
 * frames after the new width shows: a resize across the phone width draws the
 * page again from it, and the figures' room is measured in it.
 */
async function resizeTo(page, width, height = 900) {
  const size = page.viewportSize();
  if (size.width === width && size.height === height) return;
  await page.evaluate(() => {
    window.resizedTo = null;
    if (window.resizeNoted) return;
    window.resizeNoted = true;
    window.addEventListener('resize', () => (window.resizedTo = window.innerWidth));
  });
  await page.setViewportSize({ width, height });
  await page.waitForFunction((w) => window.resizedTo === w, width);
}

const texts = (page, selector) => page.$$eval(selector, (els) => els.map((el) => el.textContent));

function hero(page) {
  return page.evaluate(() => {
    const text = (selector) => document.querySelector(selector).textContent;
    return {
      eyebrow: text('.dashboard-overview-eyebrow'),
      balance: text('.dashboard-balance'),
      sign: document.querySelector('.dashboard-balance').classList.contains('negative') ? 'negative' : 'positive',
      message: text('.dashboard-hero-card p'),
      chips: [...document.querySelectorAll('.dashboard-meta-chip')].map((el) => el.textContent),
      metrics: [...document.querySelectorAll('.overview-metric strong')].map((el) => el.textContent),
    };
  });
}

describe('the dashboard', () => {
  it('an empty ledger shows zeros, zero bars and the empty states', async () => {
    const page = await openDashboard('dash-empty');
    expect(await hero(page)).toEqual({
      eyebrow: 'This month',
      balance: '£0.00',
      sign: 'positive',
      message: 'Start adding transactions to build a clearer picture for this month.',
      chips: ['0 transactions', '0 categories', 'cash positive'],
      metrics: ['£0.00', '£0.00', '£0.00'],
    });
    const heights = await page.$$eval('.chart-bar', (bars) => bars.map((bar) => bar.getBoundingClientRect().height));
    expect(heights).toEqual(Array(10).fill(4));
    expect(await texts(page, '.dashboard-categories-panel .empty-state')).toEqual([
      'No expense categories in this period',
    ]);
    expect(await texts(page, '.category-donut-switch-btn.active')).toEqual(['Expense']);

    await page.click('.period-btn[data-period="all"]');
    expect(await texts(page, '.dashboard-chart-panel .empty-state')).toEqual(['No chart data yet']);
    expect(page.dialogs).toEqual([]);
    expect(page.pageErrors).toEqual([]);
  });

  it('switching period and chart mode changes the figures, in the profile currency', async () => {
    const page = await openDashboard('dash-ledger', { ledger: LEDGER, currency: 'EUR' });
    expect(await hero(page)).toEqual({
      eyebrow: 'This month',
      balance: '€130.00',
      sign: 'positive',
      message: '€130.00 more has come in than gone out during this month.',
      chips: ['3 transactions', '3 categories', 'cash positive'],
      metrics: ['€200.00', '€70.00', '€90.00'],
    });
    expect(await texts(page, '.chart-bar-value')).toEqual(['€200.00 / €0.00', '€0.00 / €70.00', '', '', '']);
    expect(await texts(page, '.category-legend-row')).toEqual([
      'Food71% • 1 transaction€50.00',
      'Fuel29% • 1 transaction€20.00',
    ]);

    await page.click('.period-btn[data-period="7d"]');
    expect(await hero(page)).toMatchObject({
      eyebrow: 'This week',
      balance: '-€70.00',
      sign: 'negative',
      message: '€70.00 more has gone out than come in during this week.',
      chips: ['2 transactions', '2 categories', 'watch spend'],
    });
    expect(await texts(page, '.chart-label')).toEqual(['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun']);
    expect(await texts(page, '.chart-bar-value')).toEqual(['', '€0.00 / €50.00', '€0.00 / €20.00', '', '', '', '']);

    await page.click('.period-btn[data-period="12m"]');
    expect(await hero(page)).toMatchObject({
      eyebrow: 'Last 12 months',
      balance: '-€170.00',
      metrics: ['€200.00', '€370.00', '€142.50'],
    });
    expect((await texts(page, '.chart-label')).at(-1)).toBe('Mar');

    await page.click('.period-btn[data-period="all"]');
    expect(await hero(page)).toMatchObject({
      eyebrow: 'All time',
      balance: '€1,829.00',
      chips: ['6 transactions', '5 categories', 'cash positive'],
    });
    expect(await texts(page, '.chart-scroll-hint')).toEqual(['Scroll sideways to see the full period']);
    const labels = await texts(page, '.chart-label');
    expect([labels.length, labels[0], labels.at(-1)]).toEqual([15, 'Jan 24', 'Mar 25']);
    // The bars are wider than the panel and scroll inside their own area.
    const scroll = await page.$eval('.chart-scroll-area', (el) => [
      el.scrollWidth > el.clientWidth,
      getComputedStyle(el).overflowX,
    ]);
    expect(scroll).toEqual([true, 'auto']);

    await page.click('.period-btn[data-period="30d"]');
    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    expect(await texts(page, '.category-legend-row')).toEqual(['Sales100% • 1 transaction€200.00']);
    expect(await texts(page, '.category-donut-summary > *')).toEqual(['€200.00', 'Total income']);
    expect(await texts(page, '.category-donut-switch-btn.active')).toEqual(['Income']);
    expect(page.pageErrors).toEqual([]);
  }, 120000);
});

describe('the donut of a ledger with incomes only', () => {
  // The empty state once drew no switch, so the income categories could never be chosen.
  const INCOMES = [
    ['income', '120', 'Sales', '', '2025-03-11'],
    ['income', '800', 'Salary', '', '2025-03-03'],
    ['income', '50', 'Other', '', '2024-06-14'],
    ['income', '40', 'Sales', '', '2023-11-02'],
  ];

  const donutState = (page) =>
    page.evaluate(() => {
      const panel = document.querySelector('.dashboard-categories-panel');
      const group = panel.querySelector('.category-donut-switch');
      return {
        empty: [...panel.querySelectorAll('.empty-state')].map((el) => el.textContent),
        switch: group && `${group.getAttribute('role')}: ${group.getAttribute('aria-label')}`,
        buttons: [...panel.querySelectorAll('.category-donut-switch-btn')].map(
          (b) => `${b.dataset.categoryMode}:${b.textContent}${b.classList.contains('active') ? ':active' : ''}`,
        ),
        rows: [...panel.querySelectorAll('.category-legend-row')].map((el) => el.textContent),
        summary: [...panel.querySelectorAll('.category-donut-summary > *')].map((el) => el.textContent),
      };
    });

  const switchOf = (active) => ({
    switch: 'group: Category chart type',
    buttons: ['expense:Expense', 'income:Income'].map((b) => (b.startsWith(active) ? `${b}:active` : b)),
  });

  it.each([
    ['7d', ['Sales100% • 1 transaction£120.00'], '£120.00'],
    ['30d', ['Salary87% • 1 transaction£800.00', 'Sales13% • 1 transaction£120.00'], '£920.00'],
    [
      '12m',
      ['Salary82% • 1 transaction£800.00', 'Sales12% • 1 transaction£120.00', 'Other5% • 1 transaction£50.00'],
      '£970.00',
    ],
    [
      'all',
      ['Salary79% • 1 transaction£800.00', 'Sales16% • 2 transactions£160.00', 'Other5% • 1 transaction£50.00'],
      '£1,010.00',
    ],
  ])('in "%s" the switch shows with the empty expense chart and brings the income one', async (period, rows, sum) => {
    const page = await openDashboard(`incomes-${period}`, { ledger: INCOMES });
    await page.click(`.period-btn[data-period="${period}"]`);
    await page.waitForSelector(`.period-btn.active[data-period="${period}"]`);
    const emptyExpense = {
      empty: ['No expense categories in this period'],
      ...switchOf('expense'),
      rows: [],
      summary: [],
    };
    expect(await donutState(page)).toEqual(emptyExpense);

    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="income"]');
    expect(await donutState(page)).toEqual({ empty: [], ...switchOf('income'), rows, summary: [sum, 'Total income'] });

    await page.click('.category-donut-switch-btn[data-category-mode="expense"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="expense"]');
    expect(await donutState(page)).toEqual(emptyExpense);
    expect(page.pageErrors).toEqual([]);
    await page.close();
  });

  it('with no income in the period the income switch stays and leads back to the expenses', async () => {
    const page = await openDashboard('expenses-only', { ledger: [['expense', '30', 'Food', '', '2025-03-11']] });
    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="income"]');
    expect(await donutState(page)).toEqual({
      empty: ['No income categories in this period'],
      ...switchOf('income'),
      rows: [],
      summary: [],
    });
    await page.click('.category-donut-switch-btn[data-category-mode="expense"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="expense"]');
    expect((await donutState(page)).rows).toEqual(['Food100% • 1 transaction£30.00']);
    await page.close();
  });

  // Centred over the message and clear of it, inside the panel, at every width of the layout.
  it('the switch stands centred above the empty message at desktop, tablet and phone widths', async () => {
    const page = await openDashboard('incomes-widths', { ledger: INCOMES });
    await mkdir(SCREENSHOTS, { recursive: true });
    const seen = {};
    for (const width of [1280, 900, 768, 390]) {
      await resizeTo(page, width);
      seen[width] = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel).getBoundingClientRect();
        const panel = box('.dashboard-categories-panel');
        const group = box('.category-donut-switch');
        const message = box('.dashboard-categories-panel .empty-state');
        return {
          centred: Math.abs(group.left + group.width / 2 - (message.left + message.width / 2)) < 1,
          above: group.bottom <= message.top,
          inPanel: [group, message].every((b) => b.left >= panel.left && b.right <= panel.right),
          buttonsShown: [...document.querySelectorAll('.category-donut-switch-btn')].every(
            (b) => b.getBoundingClientRect().width > 0,
          ),
        };
      });
      await page
        .locator('.dashboard-categories-panel')
        .screenshot({ path: path.join(SCREENSHOTS, `donut-empty-${width}.png`) });
    }
    const fine = { centred: true, above: true, inPanel: true, buttonsShown: true };
    expect(seen).toEqual({ 1280: fine, 900: fine, 768: fine, 390: fine });
    await page.close();
  });
});

describe('the donut of pennies', () => {
  // Added as binary numbers the three make 0.16000000000000003, of which 0.10
  // is a hair under 62.5 % and was shown as 62 %; the "Total" is their decimal sum.
  it('shares out and shows the decimal sum of its rows', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'pennies' });
    await page.clock.setFixedTime(NOW);
    storeLedger(userId, [
      ['expense', '0.10', 'Food', '', '2025-03-11'],
      ['expense', '0.05', 'Fuel', '', '2025-03-11'],
      ['expense', '0.01', 'Rent', '', '2025-03-11'],
      ['income', '0.10', 'Sales', '', '2025-03-10'],
      ['income', '0.20', 'Sales', '', '2025-03-10'],
    ]);
    await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
    await page.waitForSelector('.category-donut-summary');
    const donut = async () => ({
      shares: await texts(page, '.category-inline-pill strong'),
      dashes: await page.$$eval('.donut-segment', (els) => els.map((el) => el.getAttribute('stroke-dasharray'))),
      total: await texts(page, '.category-donut-summary'),
    });
    expect(await donut()).toEqual({
      shares: ['63%', '31%', '6%'],
      dashes: ['62.5 37.5', '31.25 68.75', '6.25 93.75'],
      total: ['£0.16Total expense'],
    });
    // 0.1 + 0.2 is one row of 0.3: the whole ring, and its own sum as the total.
    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="income"]');
    expect(await donut()).toEqual({ shares: ['100%'], dashes: ['100 0'], total: ['£0.30Total income'] });
    await page.close();
  });
});

describe('the dashboard on screen', () => {
  // Everything of the page lies inside the window's width, and inside the
  // panel that would clip it.
  const overflowOf = (page) =>
    page.evaluate(() => {
      const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5;
      const found = [];
      if (document.documentElement.scrollWidth > window.innerWidth) found.push('page wider than the window');
      const panel = document.querySelector('.dashboard-chart-panel').getBoundingClientRect();
      // The scrolling chart's groups beyond the panel are reached by scrolling its area.
      document
        .querySelectorAll('.chart-scroll-area, .chart-scroll-area:not(.is-scrollable) .chart-bar-group')
        .forEach((el, i) => {
          if (!inside(el.getBoundingClientRect(), panel)) found.push(`${el.className} ${i} outside the chart panel`);
        });
      for (const el of document.querySelectorAll('.dashboard-hero-card *, .dashboard-categories-panel *')) {
        const box = el.getBoundingClientRect();
        if (box.width > 0 && !inside(box, { left: 0, right: window.innerWidth }))
          found.push(`${el.className || el.tagName} outside the window`);
      }
      return found;
    });

  // Found and read in one step: a redraw between the two would leave a detached element without style.
  const colour = (page, selector) =>
    page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).color, selector);

  it.each([
    ['dark', 1280, [['.overview-metric span', 'rgb(203, 213, 225)']]],
    ['dark', 390, [['.category-donut-summary strong', 'rgb(248, 251, 255)']]],
    // Pale captions and the near-white total would vanish on the light cards.
    ['light', 1280, [['.overview-metric span', 'rgb(71, 85, 105)']]],
    ['light', 390, [['.category-donut-summary strong', 'rgb(17, 24, 39)']]],
  ])(
    '%s theme at %i px: nothing overflows; saved for a look',
    async (theme, width, colours) => {
      const page = await openDashboard(`dash-${theme}-${width}`, { ledger: LEDGER, currency: 'GBP' });
      await page.evaluate((name) => localStorage.setItem('quillfern-theme', name), theme);
      await page.setViewportSize({ width, height: 900 });
      await page.reload();
      await page.waitForFunction(
        () => document.querySelector('.dashboard-hero-card .dashboard-balance')?.textContent === '£130.00',
      );
      expect(await page.evaluate(() => document.body.className)).toBe(`theme-${theme}`);
      expect(await overflowOf(page)).toEqual([]);
      for (const [selector, expected] of colours) expect(await colour(page, selector), selector).toBe(expected);

      // A window as tall as the page, so the fixed mobile navigation sits at its foot.
      const height = await page.evaluate(() => document.documentElement.scrollHeight);
      await page.setViewportSize({ width, height });
      await mkdir(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SCREENSHOTS, `dashboard-${theme}-${width}.png`) });

      await page.setViewportSize({ width, height: 900 });
      await page.click('.period-btn[data-period="7d"]');
      expect(await overflowOf(page)).toEqual([]);
      await page.click('.period-btn[data-period="all"]');
      expect(await overflowOf(page)).toEqual([]);
    },
    120000,
  );
});

describe('figures beyond the ordinary', () => {
  // Added as binary numbers the hundred made 99,999,999,999,998.88.
  it('a hundred of the largest amount add up to the penny in every figure', async () => {
    const page = await openDashboard('largest-sum', {
      ledger: [
        ...Array.from({ length: 100 }, () => ['income', LARGEST_AMOUNT, 'Sales', '', '2025-03-10']),
        ['expense', '0.01', 'Food', '', '2025-03-10'],
      ],
    });
    const figures = async () => ({
      balance: await texts(page, '.dashboard-balance'),
      metrics: await texts(page, '.overview-metric strong'),
      captions: (await texts(page, '.chart-bar-value')).filter(Boolean),
    });
    const hundred = '£99,999,999,999,999.00';
    const expected = {
      balance: ['£99,999,999,999,998.99'],
      // The average of 101 entries: 990,099,009,900.980297...
      metrics: [hundred, '£0.01', '£990,099,009,900.98'],
      captions: [`${hundred} / £0.01`],
    };
    expect(await figures()).toEqual(expected);
    await page.click('.period-btn[data-period="all"]');
    await page.waitForSelector('.period-btn.active[data-period="all"]');
    expect(await figures()).toEqual(expected);
    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    await page.waitForSelector('.category-donut-switch-btn.active[data-category-mode="income"]');
    expect(await texts(page, '.category-donut-summary strong, .category-legend-total')).toEqual([hundred, hundred]);
    await page.close();
  });

  it('"All time" draws a bar for a month later than today, as it counts it in the balance', async () => {
    const page = await openDashboard('later-month', {
      ledger: [
        ['income', '100', 'Sales', '', '2025-02-10'],
        ['expense', '40', 'Food', '', '2025-05-02'],
      ],
    });
    await page.click('.period-btn[data-period="all"]');
    await page.waitForSelector('.period-btn.active[data-period="all"]');
    expect(await texts(page, '.dashboard-balance')).toEqual(['£60.00']);
    expect(await texts(page, '.chart-label')).toEqual(['Feb 25', 'Mar 25', 'Apr 25', 'May 25']);
    expect(await texts(page, '.chart-bar-value')).toEqual(['£100.00 / £0.00', '', '', '£0.00 / £40.00']);
    await page.close();
  });

  // The figures' room is measured by the page, not queried from the
  // stylesheet: a resize that draws nothing again must still size and turn
  // them as a draw at the new width does.
  it('a resize without a redraw sizes and turns every figure as a fresh draw at that width does', async () => {
    const page = await openDashboard('resized-figures', {
      ledger: [
        ['income', '98765432100.00', 'Sales', '', '2025-03-10'],
        ['expense', '42.10', 'Food', '', '2025-03-11'],
        ['income', '1234567890.00', 'Sales', '', '2024-12-02'],
      ],
    });
    const figures = () =>
      page.$$eval('.dashboard-balance, .overview-metric strong, .chart-bar-value:not(:empty), .chart-label', (els) =>
        els.map((el) => `${el.textContent} ${getComputedStyle(el).fontSize} ${getComputedStyle(el).writingMode}`),
      );
    const drawnAgain = async (period) => {
      await page.click(`.period-btn[data-period="${period}"]`);
      return figures();
    };
    const seen = [];
    // Pairs on one side of the phone width, where a resize draws nothing.
    for (const [from, to] of [
      [1920, 1101],
      [1101, 1920],
      [1280, 800],
      [769, 1200],
      [700, 320],
      [320, 768],
    ]) {
      for (const period of ['30d', '12m']) {
        await resizeTo(page, from);
        const before = await drawnAgain(period);
        await resizeTo(page, to);
        const resized = await figures();
        const fresh = await drawnAgain(period);
        if (JSON.stringify(resized) !== JSON.stringify(fresh)) seen.push({ from, to, period, resized, fresh });
        // Else the case shows nothing: the widths must size something differently.
        if (JSON.stringify(before) === JSON.stringify(fresh)) seen.push({ from, to, period, same: fresh });
      }
    }
    expect(seen).toEqual([]);
    await page.close();
  }, 120000);

  // A ten-digit figure in a phone's narrow bar groups was drawn at 5.75px.
  it.each(['dark', 'light'])(
    'at 320 px in the %s theme every bar caption is at least 10px and AA as drawn, in every period',
    async (theme) => {
      const page = await openDashboard(`captions-320-${theme}`, {
        ledger: [
          ['income', '1234567890.00', 'Sales', '', '2025-03-10'],
          ['expense', '42.10', 'Food', '', '2025-03-11'],
          ['income', '1234.56', 'Sales', '', '2024-12-02'],
        ],
      });
      await page.setViewportSize({ width: 320, height: 800 });
      await useTheme(page, theme);
      const scratch = await app.browser.newPage();
      await mkdir(SCREENSHOTS, { recursive: true });
      const seen = {};
      for (const period of ['7d', '30d', '12m', 'all']) {
        await page.click(`.period-btn[data-period="${period}"]`);
        await page.waitForSelector(`.period-btn.active[data-period="${period}"]`);
        const captions = await page.$$eval('.chart-bar-value:not(:empty)', (els) =>
          els.map((el) => {
            const group = el.closest('.chart-bar-group').getBoundingClientRect();
            const box = el.getBoundingClientRect();
            return {
              text: el.textContent,
              size: parseFloat(getComputedStyle(el).fontSize),
              // Drawn within its own group, so it overlaps no other.
              inside: box.left >= group.left - 0.5 && box.right <= group.right + 0.5,
            };
          }),
        );
        // A label broken inside a word ("Ma" over "y") once stood under each narrow group.
        const brokenLabels = await page.$$eval('.chart-label', (els) =>
          els.flatMap((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            const group = el.closest('.chart-bar-group').getBoundingClientRect();
            const box = el.getBoundingClientRect();
            const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
            const words = el.textContent.trim().split(/\s+/).length;
            const inside = box.left >= group.left - 0.5 && box.right <= group.right + 0.5;
            return lines > words || !inside ? [`${el.textContent}: ${lines} lines, inside ${inside}`] : [];
          }),
        );
        const measured = (await measureDrawnContrast(page, scratch)).filter(({ where }) =>
          where.includes('chart-bar-value'),
        );
        seen[period] = {
          small: captions.filter(({ size }) => size < 10).map(({ text, size }) => `${text} at ${size}px`),
          outside: captions.filter(({ inside }) => !inside).map(({ text }) => text),
          pale: measured
            .filter(({ ratio }) => ratio === null || ratio < 4.5)
            .map(({ text, ratio }) => `${text}: ${ratio}`),
          measured: measured.length === captions.length,
          brokenLabels,
        };
        await page
          .locator('.dashboard-chart-panel')
          .screenshot({ path: path.join(SCREENSHOTS, `captions-320-${theme}-${period}.png`) });
      }
      const fine = { small: [], outside: [], pale: [], measured: true, brokenLabels: [] };
      expect(seen).toEqual({ '7d': fine, '30d': fine, '12m': fine, all: fine });
      await scratch.close();
      await page.close();
    },
    120000,
  );
});
