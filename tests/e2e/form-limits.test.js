import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { requireOcrMirror } from './support/ocr-mirror.js';
import { drawReceiptPng, TESCO_RECEIPT_LINES } from './support/receipt-image.js';
import { openSignedInPage, openFreshTab, appStateOf } from './support/signed-in-page.js';
import { callInPage, networkSettled } from './support/app-page.js';
import { uniqueEmail } from './support/accounts.js';

// The forms in Chromium: the browser itself stops what the backend would
// refuse, and a save the backend refuses all the same keeps what was typed.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const rowsOf = (userId) =>
  queryDatabase(
    'select type, amount::text, category, note, date::text from public.transactions where user_id = $1 order by id',
    [userId],
  );

/** Records the page's writes to the backend (anything but a read) in page.writes. */
function recordWrites(page) {
  page.writes = [];
  page.on('request', (request) => {
    const url = new URL(request.url());
    if (url.pathname.startsWith('/rest/v1/') && !url.pathname.endsWith('app_analytics_events')) {
      if (request.method() !== 'GET') page.writes.push(`${request.method()} ${url.pathname}`);
    }
  });
}

/**
 * The browser's verdict on a field: which limit it fails, and its message (an
 * amount field's own check is a custom error with its message).
 */
const verdictOf = (page, selector) =>
  page.$eval(selector, (field) => {
    const failed = [
      'valueMissing',
      'rangeOverflow',
      'rangeUnderflow',
      'stepMismatch',
      'tooShort',
      'typeMismatch',
      'customError',
    ];
    return { failed: failed.filter((name) => field.validity[name]), message: field.validationMessage };
  });

// The browser's own messages vary with its locale; the amount's are the app's.
const SOME_MESSAGE = expect.stringMatching(/\S/);
const AMOUNT_REQUIRED = { failed: ['valueMissing', 'customError'], message: 'Please fill out this field.' };

const REFUSAL = {
  status: 400,
  contentType: 'application/json',
  body: JSON.stringify({ code: '23514', message: 'new row violates check constraint', details: null, hint: null }),
};

async function seedOne(page, userId) {
  queryDatabase(
    "insert into public.transactions (user_id, type, amount, category, note, date) values ($1, 'expense', 12.5, 'Food', 'Tesco', '2026-01-05')",
    [userId],
  );
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  await page.waitForSelector('.transactions-list .edit-btn');
}

describe('the browser stops what the backend refuses, before anything is sent', () => {
  it('in the add form and the edit dialog', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'limits', tab: 'transactions' });
    await seedOne(page, userId);
    recordWrites(page);

    const amountError = (message) => ({ failed: ['customError'], message });
    const cases = [
      ['#amount', '', AMOUNT_REQUIRED],
      ['#amount', '1000000000000', amountError('Value must be less than or equal to 999999999999.99.')],
      ['#amount', '-5', amountError('Value must be greater than or equal to 0.')],
      ['#amount', '12.345', amountError('Please enter a number with at most 2 decimal places.')],
      ['#amount', '1e3', amountError('Please enter a number.')],
      ['#date', '', { failed: ['valueMissing'], message: SOME_MESSAGE }],
      ['#date', '1899-12-31', { failed: ['rangeUnderflow'], message: SOME_MESSAGE }],
    ];
    for (const [selector, value, verdict] of cases) {
      await page.fill('#amount', '5');
      await page.fill('#date', '2026-01-06');
      await page.fill(selector, value);
      await page.click('.add-transaction-btn');
      expect([selector, value, await verdictOf(page, selector)]).toEqual([selector, value, verdict]);
    }
    await page.fill('#note', 'n'.repeat(5001));
    expect((await page.inputValue('#note')).length).toBe(5000);

    await page.click('.edit-btn');
    for (const [selector, verdict] of [
      ['#edit-date', { failed: ['valueMissing'], message: SOME_MESSAGE }],
      ['#edit-amount', AMOUNT_REQUIRED],
    ]) {
      await page.fill('#edit-date', '2026-01-05');
      await page.fill('#edit-amount', '12.5');
      await page.fill(selector, '');
      await page.click('#save-edit');
      expect([selector, await verdictOf(page, selector)]).toEqual([selector, verdict]);
    }
    // A submit the browser let through would have sent its request by now.
    await networkSettled(page);
    expect([page.writes, page.dialogs]).toEqual([[], []]);
    await page.close();
  }, 60000);

  it('in the settings: a business name stops at 500 characters, which the backend takes', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'longname', tab: 'settings' });
    await page.fill('#business-name', 'K'.repeat(600));
    expect((await page.inputValue('#business-name')).length).toBe(500);
    await page.click('#settings-form .primary-btn');
    await expect.poll(() => page.dialogs).toEqual(['Settings saved']);
    expect(queryDatabase('select length(business_name) as n from public.profiles where id = $1', [userId])).toEqual([
      { n: 500 },
    ]);
    await page.close();
  }, 60000);

  it('on the sign-in screen: a new password of fewer than 6 characters, an address of more than 255', async () => {
    const page = await openFreshTab(app);
    recordWrites(page);
    const authRequests = [];
    page.on('request', (request) => {
      if (new URL(request.url()).pathname.startsWith('/auth/v1/')) authRequests.push(request.url());
    });
    await page.goto(`${app.server.url}/index.html`);
    await page.waitForSelector('.auth-screen');
    await page.fill('#auth-email', `${'a'.repeat(300)}@example.com`);
    expect((await page.inputValue('#auth-email')).length).toBe(255);

    await page.click('#toggle-auth-mode-btn');
    await page.fill('#auth-email', uniqueEmail('short'));
    await page.fill('#auth-password', 'five5');
    await page.click('.auth-submit-btn');
    expect(await verdictOf(page, '#auth-password')).toEqual({ failed: ['tooShort'], message: SOME_MESSAGE });
    await networkSettled(page);
    expect([authRequests.filter((url) => url.includes('/signup')), page.dialogs]).toEqual([[], []]);
    await page.close();
  }, 60000);
});

describe('a save the backend refuses keeps what was typed', () => {
  it('in the add form and in the edit dialog', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'keeps', tab: 'transactions' });
    await seedOne(page, userId);
    await page.route('**/rest/v1/transactions*', (route) =>
      route.request().method() === 'GET' ? route.fallback() : route.fulfill(REFUSAL),
    );

    await page.selectOption('#type', 'expense');
    await page.fill('#amount', '7.99');
    await page.selectOption('#category', 'Office');
    await page.fill('#note', 'Printer paper');
    await page.fill('#date', '2026-01-31');
    await page.click('.add-transaction-btn');
    await expect.poll(() => page.dialogs.length).toBe(1);
    expect(page.dialogs[0]).toMatch(
      /^Add transaction failed\n\nmessage: new row violates check constraint\ncode: 23514/,
    );
    await page.waitForSelector('#transaction-form');
    const form = await page.evaluate(() =>
      ['type', 'amount', 'category', 'note', 'date'].map((id) => document.getElementById(id).value),
    );
    expect(form).toEqual(['expense', '7.99', 'Office', 'Printer paper', '2026-01-31']);

    await page.click('.edit-btn');
    await page.fill('#edit-amount', '13.75');
    await page.fill('#edit-note', 'Tesco Metro');
    await page.fill('#edit-date', '2026-01-09');
    await page.click('#save-edit');
    await expect.poll(() => page.dialogs.length).toBe(2);
    expect(page.dialogs[1]).toBe('Failed to update transaction');
    await page.waitForSelector('#save-edit:not([disabled])');
    const dialog = await page.evaluate(() =>
      ['edit-type', 'edit-amount', 'edit-category', 'edit-note', 'edit-date'].map(
        (id) => document.getElementById(id).value,
      ),
    );
    expect(dialog).toEqual(['expense', '13.75', 'Food', 'Tesco Metro', '2026-01-09']);
    expect(rowsOf(userId)).toEqual([
      { type: 'expense', amount: '12.5', category: 'Food', note: 'Tesco', date: '2026-01-05' },
    ]);
    await page.close();
  }, 60000);
});

describe('a receipt whose date is no day of the calendar', () => {
  beforeAll(requireOcrMirror);

  it('reviews with the date empty; "Add expense" asks for one instead of failing, then saves it', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'feb31', tab: 'transactions' });
    recordWrites(page);
    const lines = TESCO_RECEIPT_LINES.map((line) => line.replace('15/03/2024', '31/02/2026'));
    const buffer = await drawReceiptPng(page, { lines });
    await page.setInputFiles('#receipt-gallery-file', { name: 'feb31.png', mimeType: 'image/png', buffer });
    await page.click('#scan-receipt-btn');
    await page.waitForSelector('.receipt-review-modal', { timeout: 90000 });
    expect((await appStateOf(page)).receiptReviewDraft.date).toBe('2026-02-31');
    expect(await page.inputValue('#receipt-date')).toBe('');

    await page.click('#add-receipt-btn');
    expect(await verdictOf(page, '#receipt-date')).toEqual({ failed: ['valueMissing'], message: SOME_MESSAGE });
    await networkSettled(page);
    expect([page.writes, page.dialogs]).toEqual([[], []]);

    await page.fill('#receipt-date', '2026-02-28');
    await page.click('#add-receipt-btn');
    await page.waitForFunction(() =>
      document.querySelector('.receipt-status')?.textContent.startsWith('Receipt added'),
    );
    expect(rowsOf(userId)).toEqual([
      { type: 'expense', amount: '2.15', category: 'Food', note: 'Tesco | VAT 0.36', date: '2026-02-28' },
    ]);
    expect(page.dialogs).toEqual([]);
    await page.close();
  }, 180000);
});
