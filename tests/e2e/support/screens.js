import path from 'node:path';
import { queryDatabase } from './database.js';
import { callInPage } from './app-page.js';
import { openFreshTab } from './signed-in-page.js';

// Every screen of the app, reached as a person would, in a chosen theme and
// window size, for the checks that look at how the screens are drawn.

export const NOW = new Date('2025-03-12T12:00:00Z');
export const LARGEST_AMOUNT = '999999999999.99';

/** A ledger with the largest amounts the backend takes, a long note and every type. */
export const LEDGER = [
  ['expense', LARGEST_AMOUNT, 'Shopping', 'Warehouse fit-out | invoice 2025-0311', '2025-03-11'],
  ['income', LARGEST_AMOUNT, 'Sales', 'Sale of the business premises', '2024-01-15'],
  ['income', '1234.56', 'Sales', 'Market sale', '2025-03-10'],
  ['expense', '42.10', 'Food', 'Tesco | VAT 7.02', '2025-03-09'],
  ['expense', '18.00', 'Transport', '', '2025-03-02'],
];

export function storeLedger(userId, ledger = LEDGER) {
  if (ledger.length === 0) return;
  const values = ledger.map(
    (_, i) => `($1, $${5 * i + 2}, $${5 * i + 3}::numeric, $${5 * i + 4}, $${5 * i + 5}, $${5 * i + 6}::date)`,
  );
  queryDatabase(
    `insert into public.transactions (user_id, type, amount, category, note, date) values ${values.join(', ')}`,
    [userId, ...ledger.flat()],
  );
}

export const SCREENSHOTS = path.resolve(import.meta.dirname, '../../../.local/screenshots');

/** Puts the theme on the body and redraws, as the settings form does. */
export function useTheme(page, theme) {
  return page.evaluate(async (name) => {
    const { AppState } = await window.importModule('/ui/frame/state.js');
    const { applyThemeClass } = await window.importModule('/ui/frame/preferences.js');
    const { renderApp } = await window.importModule('/ui/frame/render.js');
    AppState.currentTheme = name;
    applyThemeClass();
    renderApp();
  }, theme);
}

/** A signed-out tab on the sign-in screen. */
export async function openSignInTab(app) {
  const page = await openFreshTab(app);
  await page.clock.setFixedTime(NOW);
  await page.goto(`${app.server.url}/index.html`);
  await page.waitForSelector('.auth-screen');
  return page;
}

/** Loads the signed-in page's data again and waits for the shell. */
export async function reloadData(page) {
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  await page.waitForSelector('.app-shell .sidebar', { state: 'attached' });
}

/** Switches page through the sidebar or, at mobile width, the bottom navigation. */
export async function goToTab(page, tab) {
  const button = await page.$(`.nav-item[data-tab="${tab}"]:visible, .bottom-nav-btn[data-tab="${tab}"]:visible`);
  await button.click();
  await page.waitForSelector(`.nav-item.active[data-tab="${tab}"], .bottom-nav-btn.active[data-tab="${tab}"]`, {
    state: 'attached',
  });
}

const SCANNED_RECEIPT = {
  amount: '42.10',
  category: 'Food',
  note: 'Tesco | VAT 7.02',
  date: '2025-03-09',
  merchant: 'Tesco',
};

/** Opens the receipt review as a finished scan of the receipt leaves it. */
export function openReceiptReview(page, receipt = SCANNED_RECEIPT) {
  return page.evaluate(async (draft) => {
    const { AppState } = await window.importModule('/ui/frame/state.js');
    const { renderApp } = await window.importModule('/ui/frame/render.js');
    AppState.receiptReviewDraft = draft;
    AppState.receiptReviewOpen = true;
    renderApp();
  }, receipt);
}

/** Closes whichever dialog is open. */
export async function closeDialog(page) {
  await page.click('#close-modal-btn');
  await page.waitForSelector('.modal-backdrop', { state: 'detached' });
}

/** A small image to choose, so the chosen file's chip shows. */
export const CHOSEN_FILE = {
  name: 'receipt-from-the-market-stall-march.png',
  mimeType: 'image/png',
  buffer: Buffer.from(
    'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
    'base64',
  ),
};

export async function chooseFile(page) {
  await page.setInputFiles('#receipt-gallery-file', CHOSEN_FILE);
  await page.waitForSelector('.selected-file-chip');
}
