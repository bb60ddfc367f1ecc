import { describe, it, expect, beforeAll, afterAll, afterEach } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { requireOcrMirror } from './support/ocr-mirror.js';
import { drawReceiptPng } from './support/receipt-image.js';
import { openSignedInPage, openFreshTab, registerThroughScreen, appStateOf } from './support/signed-in-page.js';
import { callInPage, resizeHandled, networkSettled, pageSettled } from './support/app-page.js';
import { storeLedger, goToTab, openReceiptReview } from './support/screens.js';
import { uniqueEmail } from './support/accounts.js';
import { queryDatabase } from './support/database.js';

// What the person typed and has not saved stays over every redraw: of the
// history's search and filters, a dialog opened and cancelled, a resize
// across the phone width, a scan's status line, and the reload after a
// token renewal, also when tokens live less than the client's renewal margin;
// an amount half typed comes back as typed, caret and all.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
beforeAll(requireOcrMirror);

const ADD_FORM = { type: 'expense', amount: '42', category: 'Office', note: 'ink', date: '2025-03-04' };
const EDIT_TYPED = { amount: '7.25', note: 'toner' };

async function typeIntoAddForm(page) {
  await page.selectOption('#type', ADD_FORM.type);
  await page.fill('#amount', ADD_FORM.amount);
  await page.selectOption('#category', ADD_FORM.category);
  await page.fill('#note', ADD_FORM.note);
  await page.fill('#date', ADD_FORM.date);
}

const addFormShown = (page) =>
  page.evaluate(() =>
    Object.fromEntries(
      ['type', 'amount', 'category', 'note', 'date'].map((id) => [id, document.getElementById(id).value]),
    ),
  );

const editShown = (page) =>
  page.evaluate(() => ({
    amount: document.getElementById('edit-amount').value,
    note: document.getElementById('edit-note').value,
  }));

/** Marks the page's add form, so that a check can tell that a redraw replaced it. */
const markForm = (page) => page.evaluate(() => (window.markedForm = document.getElementById('transaction-form')));
const formRedrawn = (page) =>
  page.evaluate(
    () => window.markedForm !== document.getElementById('transaction-form') && !window.markedForm.isConnected,
  );

describe('typed text over redraws', () => {
  it('the add form and the settings keep what was typed over search, filter, dialog, resize and scan', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'drafts', tab: 'transactions' });
    storeLedger(userId, [['income', '40.00', 'Sales', 'Market sale', '2025-03-10']]);
    await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
    await page.waitForSelector('.edit-btn');
    await typeIntoAddForm(page);

    const redraws = [
      ['a letter in Search', () => page.type('#transaction-search', 'm')],
      ['the Income filter', () => page.click('.filter-btn[data-filter="income"]')],
      [
        'Edit opened and cancelled',
        async () => {
          await page.click('.edit-btn');
          await page.click('#cancel-edit');
        },
      ],
      ['a resize to 390 px', () => resizeHandled(page, { width: 390, height: 844 })],
      ['a resize back to 1280 px', () => resizeHandled(page, { width: 1280, height: 800 })],
    ];
    for (const [name, redraw] of redraws) {
      await markForm(page);
      await redraw();
      await pageSettled(page);
      expect(await formRedrawn(page), name).toBe(true);
      expect(await addFormShown(page), name).toEqual(ADD_FORM);
    }

    // A scan's status lines and its review, closed again.
    await page.setInputFiles('#receipt-gallery-file', {
      name: 'receipt.png',
      mimeType: 'image/png',
      buffer: await drawReceiptPng(page),
    });
    await page.click('#scan-receipt-btn');
    await page.waitForSelector('.receipt-review-modal', { timeout: 90000 });
    expect(await addFormShown(page)).toEqual(ADD_FORM);
    await page.click('#cancel-receipt-btn');
    expect(await addFormShown(page)).toEqual(ADD_FORM);

    // The settings' fields over a trip to another page.
    await goToTab(page, 'settings');
    await page.fill('#business-name', 'Alder Joinery');
    await page.selectOption('#currency', 'EUR');
    await goToTab(page, 'dashboard');
    await goToTab(page, 'settings');
    expect(await page.$eval('#business-name', (el) => el.value)).toBe('Alder Joinery');
    expect(await page.$eval('#currency', (el) => el.value)).toBe('EUR');
    await goToTab(page, 'transactions');
    expect(await addFormShown(page)).toEqual(ADD_FORM);
    expect(page.dialogs).toEqual([]);
  }, 150000);
});

describe('token renewal', () => {
  // A page whose clock runs ahead of the backend's by all but 60 s of a
  // token's lifetime sees every token the backend issues with 60 s left, as
  // with tokens of 60 s: always inside the client's 90 s renewal margin.
  const AHEAD_MS = (3600 - 60) * 1000;

  /**
   * As networkSettled, for a page whose clock stands still (its timers and
   * frames never run): no request open, and the client's session lock neither
   * held nor asked for, over a few tasks of the page, three times running.
   */
  async function settledOnPausedClock(page) {
    for (let quiet = 0; quiet < 3;) {
      await Promise.all([...page.openRequests.values()].map((entry) => entry.done));
      const locks = await page.evaluate(async () => {
        for (let task = 0; task < 5; task += 1) {
          await new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = resolve;
            channel.port2.postMessage(null);
          });
        }
        const { held, pending } = await navigator.locks.query();
        return held.length + pending.length;
      });
      quiet = locks === 0 && page.openRequests.size === 0 ? quiet + 1 : 0;
    }
  }

  // The clock is the whole profile's, so each test drives it in a browser of its own.
  let browser;
  let page;
  afterEach(() => browser?.close());

  async function openWithTokensOf60s() {
    browser = await launchBrowser();
    page = await openFreshTab({ server: app.server, browser });
    await page.clock.install();
    page.renewals = 0;
    page.listReads = 0;
    page.on('request', (request) => {
      const url = new URL(request.url());
      if (url.pathname.endsWith('/auth/v1/token') && url.searchParams.get('grant_type') === 'refresh_token')
        page.renewals += 1;
      if (url.pathname.endsWith('/rest/v1/transactions') && request.method() === 'GET') page.listReads += 1;
    });
    await page.goto(`${app.server.url}/index.html`);
    await page.waitForSelector('.auth-screen');
    const userId = await registerThroughScreen(page, uniqueEmail('renewal'));
    storeLedger(userId, [['expense', '12.50', 'Food', 'Tesco', '2025-03-09']]);
    await goToTab(page, 'transactions');
    await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
    await page.waitForSelector('.edit-btn');
    await networkSettled(page);
    return page;
  }

  it('a renewal reloads once behind the page, keeping the add form and the open edit dialog', async () => {
    await openWithTokensOf60s();
    await typeIntoAddForm(page);
    await page.click('.edit-btn');
    await page.fill('#edit-amount', EDIT_TYPED.amount);
    await page.fill('#edit-note', EDIT_TYPED.note);
    await markForm(page);
    const before = { renewals: page.renewals, listReads: page.listReads };

    // The jump fires the client's renewal tick once, and the clock then stands still.
    await page.clock.pauseAt(Date.now() + AHEAD_MS);
    await expect.poll(() => formRedrawn(page)).toBe(true);
    await settledOnPausedClock(page);

    expect(page.listReads - before.listReads).toBe(1);
    expect(await formRedrawn(page)).toBe(true);
    expect(await addFormShown(page)).toEqual(ADD_FORM);
    expect(await editShown(page)).toEqual(EDIT_TYPED);
    const state = await appStateOf(page);
    expect([state.editDialogOpen, state.dataBusy]).toEqual([true, false]);
    expect(page.dialogs).toEqual([]);
  }, 60000);

  it('an idle page renews a few times a minute and its tabs can be pressed', async () => {
    await openWithTokensOf60s();
    await page.clock.pauseAt(Date.now() + AHEAD_MS);
    await expect.poll(() => page.renewals).toBeGreaterThan(0);
    await settledOnPausedClock(page);

    const before = { renewals: page.renewals, listReads: page.listReads };
    for (let step = 0; step < 4; step += 1) {
      await page.clock.runFor(15_000);
      await settledOnPausedClock(page);
    }
    // The client's tick every 30 s renews twice with such tokens (reading the
    // session renews it, and then the tick finds it due); one reload follows
    // each, whose two reads renew once each. Before, the renewals never ended.
    expect(page.renewals - before.renewals).toBeGreaterThanOrEqual(2);
    expect(page.renewals - before.renewals).toBeLessThanOrEqual(8);
    expect(page.listReads - before.listReads).toBeLessThanOrEqual(2);

    await page.clock.resume();
    await goToTab(page, 'dashboard');
    expect(await page.$('.dashboard-grid')).not.toBeNull();
    await goToTab(page, 'settings');
    expect(await page.$('#settings-form')).not.toBeNull();
    expect(page.dialogs).toEqual([]);
  }, 60000);
});

describe('an amount typed in two goes around a redraw', () => {
  const storedAmounts = (userId) =>
    queryDatabase('select amount::text from public.transactions where user_id = $1 order by id', [userId]).map(
      (row) => row.amount,
    );

  // Each amount field, what is typed before the redraw and after it, and the amount stored.
  const FIELDS = [
    {
      name: 'the add form',
      field: '#amount',
      typed: ['12.', '5'],
      stored: '12.5',
      open: async () => {},
      save: (page) => page.click('.add-transaction-btn'),
    },
    {
      name: 'the receipt review',
      field: '#receipt-amount',
      typed: ['0.', '05'],
      stored: '0.05',
      open: (page) =>
        openReceiptReview(page, { amount: '', category: 'Food', note: 'Tesco', date: '2025-03-09', merchant: 'Tesco' }),
      save: (page) => page.click('#add-receipt-btn'),
    },
    {
      name: 'the edit dialog',
      field: '#edit-amount',
      typed: ['7.', '25'],
      stored: '7.25',
      open: async (page, userId) => {
        storeLedger(userId, [['expense', '12.50', 'Food', 'Tesco', '2025-03-09']]);
        await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
        await page.click('.edit-btn');
        await page.fill('#edit-amount', '');
      },
      save: (page) => page.click('#save-edit'),
    },
  ];

  // Redraws that come from outside the typing. The page shown again makes the
  // backend client announce its session, and the app reloads behind the page.
  const REDRAWS = [
    ['the width crossing the phone edge', (page) => resizeHandled(page, { width: 700, height: 844 })],
    [
      'a reload behind the page',
      async (page) => {
        await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange', { bubbles: true })));
        await page.waitForFunction(() => !window.markedField.isConnected);
        await networkSettled(page);
      },
    ],
  ];

  const CASES = FIELDS.flatMap((field) => REDRAWS.map(([cause, redraw]) => ({ ...field, cause, redraw })));

  /** The field's text, whether it has the focus, its caret, and whether it is a new element. */
  const fieldShown = (page, selector) =>
    page.$eval(selector, (field) => ({
      value: field.value,
      focused: document.activeElement === field,
      caret: [field.selectionStart, field.selectionEnd],
      redrawn: field !== window.markedField,
    }));

  it.each(CASES)(
    '$name over $cause',
    async ({ field, typed, stored, open, save, redraw }) => {
      const { page, userId } = await openSignedInPage(app, { label: 'amount-redraw', tab: 'transactions' });
      await open(page, userId);
      await page.click(field);
      await page.keyboard.type(typed[0]);
      await page.$eval(field, (element) => (window.markedField = element));

      await redraw(page);
      const [before, after] = [typed[0], typed.join('')];
      expect(await fieldShown(page, field)).toEqual({
        value: before,
        focused: true,
        caret: [before.length, before.length],
        redrawn: true,
      });

      await page.keyboard.type(typed[1]);
      expect(await fieldShown(page, field)).toEqual({
        value: after,
        focused: true,
        caret: [after.length, after.length],
        redrawn: true,
      });
      await save(page);
      await expect.poll(() => storedAmounts(userId)).toEqual([stored]);
      expect(page.dialogs).toEqual([]);
      await page.close();
    },
    60000,
  );
});
