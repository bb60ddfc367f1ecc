import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { SCREENSHOTS } from './support/screens.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { requireOcrMirror, ocrCdnBase } from './support/ocr-mirror.js';
import { holdAnswers } from './support/held-answers.js';
import { drawReceiptPng } from './support/receipt-image.js';
import { openSignedInPage, appStateOf } from './support/signed-in-page.js';
import { callInPage, startInPage } from './support/app-page.js';

// The transactions page in Chromium against the local backend, with the real
// OCR engine from the local mirror.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
beforeAll(requireOcrMirror);

const rowsOf = (userId) =>
  queryDatabase(
    'select type, amount::text, category, note, date::text from public.transactions where user_id = $1 order by id',
    [userId],
  );

async function chooseReceipt(page, buffer, name = 'receipt.png', mimeType = 'image/png') {
  await page.setInputFiles('#receipt-gallery-file', { name, mimeType, buffer });
  await page.waitForSelector('.selected-file-chip');
}

async function scanAndWait(page) {
  await page.click('#scan-receipt-btn');
  await page.waitForFunction(() => document.getElementById('scan-receipt-btn')?.textContent === 'Scan receipt', null, {
    timeout: 90000,
  });
}

// A second receipt, told apart from the first by its total.
const COSTA_LINES = ['COSTA COFFEE', '1 Bridge St', '02/04/2025 09:10', 'LATTE 3.40', 'TOTAL 3.40', 'Thank you'];

const status = (page) => page.$eval('.receipt-status', (el) => el.textContent);

describe('scanning a receipt', () => {
  it('reads, reviews and saves a receipt; the next scan proposes the category chosen for it', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'scan', tab: 'transactions' });
    const png = await drawReceiptPng(page);
    await chooseReceipt(page, png);
    expect(await status(page)).toBe('Ready to scan: receipt.png');

    await scanAndWait(page);
    expect(page.dialogs).toEqual([]);
    expect(await status(page)).toBe('Receipt scanned: Food - Tesco');
    const fields = await page.evaluate(() =>
      ['receipt-amount', 'receipt-category', 'receipt-note', 'receipt-date'].map(
        (id) => document.getElementById(id).value,
      ),
    );
    expect(fields).toEqual(['2.15', 'Food', 'Tesco | VAT 0.36', '2024-03-15']);

    // The person files it under Shopping instead.
    await page.selectOption('#receipt-category', 'Shopping');
    await page.click('#add-receipt-btn');
    await page.waitForFunction(() =>
      document.querySelector('.receipt-status')?.textContent.startsWith('Receipt added'),
    );
    expect(await status(page)).toBe('Receipt added: £2.15 \u2022 Shopping');
    expect(await page.$('.receipt-review-modal')).toBeNull();
    expect(await rowsOf(userId)).toEqual([
      { type: 'expense', amount: '2.15', category: 'Shopping', note: 'Tesco | VAT 0.36', date: '2024-03-15' },
    ]);

    await chooseReceipt(page, png);
    await scanAndWait(page);
    expect(await page.$eval('#receipt-category', (el) => el.value)).toBe('Shopping');
    expect(await status(page)).toBe('Receipt scanned: Shopping - Tesco');
  }, 240000);

  it('a receipt replaced while its scan starts: that scan opens nothing, and the new one scans', async () => {
    const { page } = await openSignedInPage(app, { label: 'replaced', tab: 'transactions' });
    await chooseReceipt(page, await drawReceiptPng(page), 'first.png');
    // The engine's files come late, so the first scan is still starting when the choice changes.
    const engineFiles = await holdAnswers(page, (url) => url.href.startsWith(`${ocrCdnBase()}/`));
    const firstScan = await startInPage(page, '/ui/scanning/scan-receipt.js', 'scanReceipt');
    await expect.poll(() => engineFiles.held.length).toBeGreaterThan(0);
    await page.click('#clear-receipt-file-btn');
    await chooseReceipt(page, await drawReceiptPng(page, { lines: COSTA_LINES }), 'second.png');
    await engineFiles.release();
    await firstScan.ended();

    expect(page.dialogs).toEqual([]);
    expect(await page.$('.receipt-review-modal')).toBeNull();
    expect(await page.$eval('.selected-file-name', (el) => el.textContent)).toBe('second.png');
    expect(await status(page)).toBe('Ready to scan: second.png');
    expect(await page.textContent('#scan-receipt-btn')).toBe('Scan receipt');

    await scanAndWait(page);
    expect(page.dialogs).toEqual([]);
    expect(await page.$eval('#receipt-amount', (el) => el.value)).toBe('3.40');
    await mkdir(SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(SCREENSHOTS, 'replaced-receipt-review.png') });
  }, 240000);

  it('a tampered engine file fails the scan before any engine code runs, and nothing is saved', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'tampered', tab: 'transactions' });
    const workers = [];
    page.on('worker', (worker) => workers.push(worker.url()));
    await page.route('**/dist/worker.min.js', async (route) => {
      const response = await route.fetch();
      const body = Buffer.from(await response.body());
      body[body.length >> 1] ^= 1;
      await route.fulfill({ response, body });
    });
    const modelRequests = [];
    page.on('request', (request) => {
      if (request.url().includes('traineddata')) modelRequests.push(request.url());
    });
    await chooseReceipt(page, await drawReceiptPng(page));
    await scanAndWait(page);

    expect(await status(page)).toBe('Failed to read receipt');
    expect(page.dialogs).toEqual(['OCR failed. Try a clearer image.']);
    expect(workers).toEqual([]);
    expect(await page.$('.receipt-review-modal')).toBeNull();
    expect(await rowsOf(userId)).toEqual([]);
  }, 120000);

  it('a file that is not an image fails the scan and keeps the file chosen', async () => {
    const { page } = await openSignedInPage(app, { label: 'notimage', tab: 'transactions' });
    await chooseReceipt(page, Buffer.from('just some words, no picture'), 'notes.txt', 'text/plain');
    await scanAndWait(page);
    expect(await status(page)).toBe('Failed to read receipt');
    expect(page.dialogs).toEqual(['OCR failed. Try a clearer image.']);
    expect(await page.$eval('.selected-file-name', (el) => el.textContent)).toBe('notes.txt');
    const state = await appStateOf(page);
    expect([state.scanInProgress, state.receiptReviewOpen]).toEqual([false, false]);
  }, 120000);
});

describe('the entry form', () => {
  async function fill(page, { type, amount, category = 'Other', note = '', date }) {
    await page.selectOption('#type', type);
    await page.fill('#amount', amount);
    await page.selectOption('#category', category);
    await page.fill('#note', note);
    if (date !== undefined) await page.fill('#date', date);
  }

  it('adds an income and an expense by hand, and the list is reloaded after each', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'entry', tab: 'transactions' });
    const today = new Date().toISOString().slice(0, 10);
    expect(await page.$eval('#date', (el) => el.value)).toBe(today);

    await fill(page, { type: 'income', amount: '120.50', category: 'Sales', note: '  Market sale  ' });
    await page.click('.add-transaction-btn');
    await expect.poll(async () => (await appStateOf(page)).loadedTransactions.length).toBe(1);
    await page.waitForSelector('#transaction-form');
    await fill(page, { type: 'expense', amount: '7.99', category: 'Office', note: 'Paper', date: '2026-01-31' });
    await page.click('.add-transaction-btn');
    await expect.poll(async () => (await appStateOf(page)).loadedTransactions.length).toBe(2);

    expect(await rowsOf(userId)).toEqual([
      { type: 'income', amount: '120.5', category: 'Sales', note: 'Market sale', date: today },
      { type: 'expense', amount: '7.99', category: 'Office', note: 'Paper', date: '2026-01-31' },
    ]);
    expect(page.dialogs).toEqual([]);
    await page.waitForSelector('#transaction-form');
    expect(await page.$eval('#amount', (el) => el.value)).toBe('');
    expect(await page.$eval('#type', (el) => el.value)).toBe('income');
  }, 60000);

  it('refuses amounts and dates that are no good, and writes nothing', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'badentry', tab: 'transactions' });
    const writes = [];
    page.on('request', (request) => {
      if (request.method() === 'POST' && request.url().includes('/rest/v1/transactions')) writes.push(request.url());
    });

    for (const amount of ['0', '0.00']) {
      await fill(page, { type: 'expense', amount, note: 'typed' });
      await page.click('.add-transaction-btn');
      await expect.poll(() => page.dialogs.at(-1)).toBe('Enter a valid amount');
      expect(await page.$eval('#note', (el) => el.value)).toBe('typed');
    }
    // The browser's own validation stops these before the page sees a submit.
    for (const [amount, date] of [
      ['', undefined],
      ['-5', undefined],
      ['1.234', undefined],
      ['5', ''],
    ]) {
      const before = page.dialogs.length;
      await fill(page, { type: 'expense', amount, date });
      await page.click('.add-transaction-btn');
      expect(await page.$eval('#transaction-form', (form) => form.checkValidity())).toBe(false);
      expect(page.dialogs.length).toBe(before);
    }
    expect(writes).toEqual([]);
    expect(await rowsOf(userId)).toEqual([]);
  }, 60000);

  it('a failed add lists the failure’s own message as its details, no stack trace', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'nowire', tab: 'transactions' });
    await page.route('**/rest/v1/transactions*', (route) =>
      route.request().method() === 'POST' ? route.abort('connectionrefused') : route.continue(),
    );
    await fill(page, { type: 'expense', amount: '5', note: 'Paper' });
    await page.click('.add-transaction-btn');
    await expect.poll(() => page.dialogs).toHaveLength(1);
    expect(page.dialogs[0]).toBe(
      'Add transaction failed\n\nmessage: TypeError: Failed to fetch\ncode: -\ndetails: Failed to fetch\nhint: -',
    );
    expect(await rowsOf(userId)).toEqual([]);
  }, 60000);

  // Local 09:00 on New Year's Day in Auckland is still 31 December by UTC, and
  // 17:00 on New Year's Eve in Los Angeles is already 1 January.
  it.each([
    { zone: 'Pacific/Auckland', instant: '2025-12-31T20:00:00Z', local: '2026-01-01' },
    { zone: 'America/Los_Angeles', instant: '2026-01-01T01:00:00Z', local: '2025-12-31' },
  ])('in $zone at $instant the form proposes the local day $local, and the row counts in this week and month', async ({ zone, instant, local }) => {
    const browser = await launchBrowser({ timezoneId: zone });
    try {
      const { page, userId } = await openSignedInPage({ server: app.server, browser }, { label: 'zone' });
      await page.clock.setFixedTime(new Date(instant));
      await page.click('.nav-item[data-tab="transactions"]');
      expect(await page.inputValue('#date')).toBe(local);
      await fill(page, { type: 'income', amount: '10', category: 'Sales' });
      await page.click('.add-transaction-btn');
      await expect.poll(async () => (await appStateOf(page)).loadedTransactions.length).toBe(1);
      expect((await rowsOf(userId)).map((row) => row.date)).toEqual([local]);
      const totals = [];
      for (const period of ['7d', '30d']) totals.push(await callInPage(page, '/ui/dashboard/periods.js', 'incomeTotal', period));
      // Exact sums, in millionths.
      expect(totals).toEqual([10_000_000n, 10_000_000n]);
    } finally {
      await browser.close();
    }
  }, 60000);
});
