// Transaction history benchmark: renderApp on the transactions view and one
// search keystroke (input event to the re-rendered list), with 2,000 and
// 10,000 loaded transactions, in headless Chromium. Prints figures; never
// judges them (make bench-ui).
import { launchBrowser } from '../../tests/e2e/support/browser.js';
import { startDevServer } from '../../tests/e2e/support/dev-server.js';

const SIZES = [2000, 10000];
const RUNS = 25;
const KEYSTROKE_AIM_MS = 50;

const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
const line = (label, { scriptMs, withLayoutMs }) =>
  `    ${label.padEnd(40)} script ${ms(scriptMs)}   with style and layout ${ms(withLayoutMs)}`;

async function main() {
  const server = await startDevServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/bench/ui/history-bench.html`);
    await page.waitForFunction(() => window.historyBenchReady === true);
    // One small run first, so that compiling the modules is not timed.
    await page.evaluate(() => window.historyBench.run(200, 5));

    console.log(`Transaction history benchmark: median of ${RUNS} runs, headless Chromium, 1200×800`);
    for (const size of SIZES) {
      const figures = await page.evaluate(([count, runs]) => window.historyBench.run(count, runs), [size, RUNS]);
      console.log(`  ${size.toLocaleString('en-GB')} transactions (${figures.listed} cards listed)`);
      console.log(line('renderApp, transactions view', figures.render));
      console.log(line('keystroke, every transaction listed', figures.everyRow));
      console.log(line('keystroke, typing a merchant name', figures.narrowing));
      if (!figures.focusKept) console.log('    (the search box lost its focus)');
    }
    console.log(`  aim: a keystroke under ${KEYSTROKE_AIM_MS} ms at 2,000 transactions`);
  } finally {
    await browser.close();
    await server.close();
  }
}

await main();
