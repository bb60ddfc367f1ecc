// Dashboard benchmark: renderApp on the dashboard in headless Chromium with
// 2,000 and 10,000 loaded transactions, per period. Prints median figures;
// never judges them. Needs no backend: the page's state is set directly.
import { launchBrowser } from '../../tests/e2e/support/browser.js';
import { startDevServer } from '../../tests/e2e/support/dev-server.js';

const SIZES = [2000, 10000];
const PERIODS = ['7d', '30d', '12m', 'all'];
const WARM_UP_RUNS = 3;
const RUNS = 15;
const CATEGORIES = ['Food', 'Transport', 'Fuel', 'Shopping', 'Office', 'Software', 'Rent', 'Sales', 'Salary', 'Other'];
const BLANK_PAGE =
  '<!doctype html><html lang="en"><head><meta charset="UTF-8"></head><body><div id="app"></div></body></html>';

// Spread over the three years up to today, in the backend's order (date, then id).
function ledger(size) {
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const today = Date.now();
  const rows = Array.from({ length: size }, () => {
    const day = new Date(today - Math.floor(random() * 3 * 365) * 86400000);
    return {
      type: random() < 0.35 ? 'income' : 'expense',
      amount: Math.round(random() * 50000) / 100,
      category: CATEGORIES[Math.floor(random() * CATEGORIES.length)],
      note: '',
      date: day.toISOString().slice(0, 10),
    };
  });
  rows.sort((a, b) => a.date.localeCompare(b.date));
  return rows.map((row, index) => ({ id: index + 1, user_id: 'bench-user', created_at: '', ...row }));
}

function measure(page, transactions) {
  return page.evaluate(
    async ({ rows, periods, warmUp, runs }) => {
      const { AppState } = await window.importModule('/ui/frame/state.js');
      const { renderApp } = await window.importModule('/ui/frame/render.js');
      const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      AppState.loadedTransactions = rows;
      const figures = {};
      for (const period of periods) {
        AppState.dashboardPeriod = period;
        const render = [];
        const layout = [];
        for (let i = 0; i < warmUp + runs; i += 1) {
          const started = performance.now();
          renderApp();
          const rendered = performance.now();
          void document.body.offsetHeight;
          if (i >= warmUp) {
            render.push(rendered - started);
            layout.push(performance.now() - rendered);
          }
        }
        figures[period] = { render: median(render), layout: median(layout) };
      }
      return figures;
    },
    { rows: transactions, periods: PERIODS, warmUp: WARM_UP_RUNS, runs: RUNS },
  );
}

const server = await startDevServer();
const browser = await launchBrowser();
try {
  const page = await browser.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.route(`${server.url}/bench.html`, (route) =>
    route.fulfill({ contentType: 'text/html', body: BLANK_PAGE }),
  );
  await page.goto(`${server.url}/bench.html`);
  await page.evaluate(async () => {
    await window.importModule('/ui/styles/app.css');
    const { initAppState } = await window.importModule('/ui/initial-state.js');
    const { installScreens, findAppContainer } = await window.importModule('/ui/frame/render.js');
    const { SCREENS } = await window.importModule('/ui/screens.js');
    const { AnalyticsState } = await window.importModule('/ui/analytics/analytics.js');
    const state = initAppState();
    installScreens(SCREENS);
    findAppContainer();
    Object.assign(state, { authBusy: false, currentUserId: 'bench-user', currentTab: 'dashboard' });
    // Nothing to upload: the tab counts as seen.
    AnalyticsState.lastTrackedTab = 'dashboard';
  });

  console.log(`dashboard renderApp, headless Chromium at 1280 px, median of ${RUNS} runs (ms)`);
  console.log('transactions  period  renderApp  style+layout');
  for (const size of SIZES) {
    const figures = await measure(page, ledger(size));
    for (const period of PERIODS) {
      const { render, layout } = figures[period];
      console.log(
        `${String(size).padStart(12)}  ${period.padEnd(6)}  ${render.toFixed(1).padStart(9)}  ${layout.toFixed(1).padStart(12)}`,
      );
    }
  }
} finally {
  await browser.close();
  await server.close();
}
