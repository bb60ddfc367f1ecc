import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { openSignedInPage } from './support/signed-in-page.js';
import { measureDrawnContrast, belowAA } from './support/contrast.js';
import {
  NOW,
  SCREENSHOTS,
  storeLedger,
  useTheme,
  openSignInTab,
  reloadData,
  goToTab,
  openReceiptReview,
  closeDialog,
  chooseFile,
} from './support/screens.js';

// Every screen, empty and with data, in both themes at a phone's, a tablet's
// and a desktop's width: each visible text reaches AA as drawn, and the
// accessibility engine finds nothing serious.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const SIZES = [
  [390, 740],
  [768, 900],
  [1280, 800],
];

let scratch;
beforeAll(async () => {
  scratch = await app.browser.newPage();
  await mkdir(path.join(SCREENSHOTS, 'readable'), { recursive: true });
});

/** What is wrong with the screen as drawn: pale texts and the engine's serious findings. */
async function faultsOf(page, label) {
  await page.screenshot({ path: path.join(SCREENSHOTS, 'readable', `${label}.png`) });
  const pale = belowAA(await measureDrawnContrast(page, scratch)).map(
    ({ text, where, ratio }) => `${ratio}:1 "${text}" (${where})`,
  );
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: AXE });
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const serious = violations
    .filter(({ impact }) => impact === 'serious' || impact === 'critical')
    .map(({ id, nodes }) => `${id}: ${nodes.map((node) => node.target.join(' ')).join(', ')}`);
  return [...pale, ...serious];
}

/** Runs each named step and collects the screen's faults under its name; an empty object is a pass. */
async function faultsAcross(page, prefix, steps) {
  const report = {};
  for (const [name, step] of steps) {
    await step();
    const faults = await faultsOf(page, `${prefix}-${name}`);
    if (faults.length > 0) report[name] = faults;
  }
  return report;
}

describe.each(SIZES.flatMap(([width, height]) => ['dark', 'light'].map((theme) => [theme, width, height])))(
  'in the %s theme at %i x %i px',
  (theme, width, height) => {
    const prefix = `${theme}-${width}`;

    it('the sign-in screen, in each of its modes', async () => {
      const page = await openSignInTab(app);
      await page.setViewportSize({ width, height });
      await useTheme(page, theme);
      const report = await faultsAcross(page, prefix, [
        ['sign-in', async () => {}],
        ['register', () => page.click('#toggle-auth-mode-btn')],
        [
          'reset',
          async () => {
            await page.click('#toggle-auth-mode-btn');
            await page.click('#forgot-password-btn');
            await page.waitForSelector('.auth-helper');
          },
        ],
      ]);
      await page.close();
      expect(report).toEqual({});
    }, 180000);

    it('every page and dialog with an empty ledger', async () => {
      const { page } = await openSignedInPage(app, { label: `empty-${prefix}` });
      await page.clock.setFixedTime(NOW);
      await page.setViewportSize({ width, height });
      await useTheme(page, theme);
      const report = await faultsAcross(page, prefix, [
        ['dashboard-empty', async () => {}],
        ['transactions-empty', () => goToTab(page, 'transactions')],
        ['review-dialog', () => openReceiptReview(page)],
        [
          'settings',
          async () => {
            await closeDialog(page);
            await goToTab(page, 'settings');
          },
        ],
      ]);
      await page.close();
      expect(report).toEqual({});
    }, 240000);

    it('every page and dialog with a ledger', async () => {
      const { page, userId } = await openSignedInPage(app, { label: `full-${prefix}` });
      await page.clock.setFixedTime(NOW);
      storeLedger(userId);
      await reloadData(page);
      await page.setViewportSize({ width, height });
      await useTheme(page, theme);
      const report = await faultsAcross(page, prefix, [
        ['dashboard', async () => {}],
        [
          'dashboard-income-chart',
          async () => {
            await page.click('.period-btn[data-period="all"]');
            await page.click('.category-donut-switch-btn[data-category-mode="income"]');
          },
        ],
        [
          'transactions',
          async () => {
            await goToTab(page, 'transactions');
            await chooseFile(page);
          },
        ],
        [
          'edit-dialog',
          async () => {
            await page.click('.edit-btn');
            await page.waitForSelector('.edit-modal-card');
          },
        ],
      ]);
      await page.close();
      expect(report).toEqual({});
    }, 240000);
  },
);
