import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { createHmac } from 'node:crypto';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { uniqueEmail } from './support/accounts.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, appStateOf, registerThroughScreen } from './support/signed-in-page.js';
import {
  callInPage,
  startInPage,
  logOutInPage,
  storedPreferences,
  networkSettled,
  analyticsUploaded,
} from './support/app-page.js';
import { holdAnswers, readsOfUser } from './support/held-answers.js';
import { ocrCdnBase, requireOcrMirror } from './support/ocr-mirror.js';
import { drawReceiptPng } from './support/receipt-image.js';

// Two accounts one after the other in one tab: whatever was started for the
// first must not reach the second, nor be lost on the way out.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const LOAD_APP_DATA = ['/ui/accounts/load-app-data.js', 'loadAppData'];

function giveProfile(userId, businessName, currency) {
  queryDatabase('update public.profiles set business_name = $2, currency = $3 where id = $1', [
    userId,
    businessName,
    currency,
  ]);
}

function giveTransaction(userId, note) {
  const sql =
    "insert into public.transactions (user_id, type, amount, category, note, date) values ($1, 'income', 321.5, 'Sales', $2, '2026-03-02')";
  queryDatabase(sql, [userId, note]);
}

const profileRow = (userId) =>
  queryDatabase('select business_name, currency from public.profiles where id = $1', [userId]);

/** A signed-in account whose profile and one transaction have been loaded. */
async function signedInOwner(label) {
  const { page, userId } = await openSignedInPage(app, { label });
  giveProfile(userId, 'Alder Joinery', 'EUR');
  giveTransaction(userId, 'Alder invoice 17');
  await callInPage(page, ...LOAD_APP_DATA);
  return { page, userId };
}

/** Signs the tab's account out and registers a new one through the sign-in screen; returns its id. */
async function signInAnew(page, label) {
  await logOutInPage(page);
  await page.waitForSelector('.auth-screen');
  return registerThroughScreen(page, uniqueEmail(label));
}

describe('answers that arrive after the account changed', () => {
  it('B never sees the transactions, business name or currency that were loading for A', async () => {
    const { page, userId: userA } = await signedInOwner('first');
    expect((await appStateOf(page)).businessName).toBe('Alder Joinery');

    // One load of A waits for its transactions, another for its profile.
    const transactions = await holdAnswers(page, readsOfUser('transactions', 'user_id', userA));
    const loadOnTransactions = await startInPage(page, ...LOAD_APP_DATA);
    await expect.poll(() => transactions.held.length).toBe(1);
    const profile = await holdAnswers(page, readsOfUser('profiles', 'id', userA));
    const loadOnProfile = await startInPage(page, ...LOAD_APP_DATA);
    await expect.poll(() => profile.held.length).toBe(1);

    const userB = await signInAnew(page, 'second');
    // The transactions answer comes last, so that no later load of B's overwrites it.
    await profile.release();
    await loadOnProfile.ended();
    await transactions.release();
    await loadOnTransactions.ended();
    await networkSettled(page);

    const state = await appStateOf(page);
    expect(state.currentUserId).toBe(userB);
    expect(state.loadedTransactions).toEqual([]);
    expect([state.businessName, state.currentCurrency]).toEqual(['', 'GBP']);
    expect(await storedPreferences(page)).toMatchObject({ businessName: '', currency: 'GBP' });
    const shown = await page.textContent('#app');
    expect(shown).not.toContain('Alder');
    expect(shown).not.toContain('€');
    expect(profileRow(userB)).toEqual([{ business_name: '', currency: 'GBP' }]);
    expect(page.dialogs).toEqual([]);
    await page.close();
  });

  it.each([
    ['its profile read', (userId) => readsOfUser('profiles', 'id', userId)],
    ['its transactions read', (userId) => readsOfUser('transactions', 'user_id', userId)],
  ])('a load waiting on %s at a plain sign-out ends quietly and leaves nothing behind', async (_name, reads) => {
    const { page, userId: userA } = await signedInOwner('quiet');
    const answers = await holdAnswers(page, reads(userA));
    const load = await startInPage(page, ...LOAD_APP_DATA);
    await expect.poll(() => answers.held.length).toBe(1);

    await logOutInPage(page);
    await answers.release();
    await load.ended();
    await networkSettled(page);

    expect(page.dialogs).toEqual([]);
    expect(await page.$('.auth-screen')).not.toBeNull();
    const state = await appStateOf(page);
    expect([
      state.currentUserId,
      state.loadedTransactions,
      state.businessName,
      state.currentCurrency,
      state.dataBusy,
    ]).toEqual([null, [], '', 'GBP', false]);
    await page.close();
  });
});

describe('a write that ends after the account changed', () => {
  // The add's request reaches the backend at once; its answer waits for the
  // test, then comes as the backend's or as a refusal.
  async function holdTheAdd(page, refused) {
    let open;
    const released = new Promise((resolve) => (open = resolve));
    const held = [];
    const isAdd = (url) => url.pathname.endsWith('/rest/v1/transactions') && !url.searchParams.has('user_id');
    await page.route(isAdd, async (route) => {
      held.push(route.request().method());
      const response = refused ? null : await route.fetch();
      await released;
      await (refused ? route.fulfill(REFUSED_ADD) : route.fulfill({ response }));
    });
    return { held, release: open };
  }
  const REFUSED_ADD = {
    status: 400,
    contentType: 'application/json',
    body: JSON.stringify({ code: '23514', message: 'new row violates check constraint', details: null, hint: null }),
  };

  it.each([
    ['lands', false, 1],
    ['is refused', true, 0],
  ])("an add of A that %s after B has signed in shows nothing of it in B's session", async (_case, refused, rows) => {
    const { page, userId: userA } = await openSignedInPage(app, { label: 'writer', tab: 'transactions' });
    const add = await holdTheAdd(page, refused);
    await page.selectOption('#type', 'expense');
    await page.fill('#amount', '7.99');
    await page.fill('#note', 'Printer paper of A');
    await page.fill('#date', '2026-01-31');
    await page.click('.add-transaction-btn');
    await expect.poll(() => add.held).toEqual(['POST']);

    const userB = await signInAnew(page, 'after-write');
    await page.click('.nav-item[data-tab="transactions"]');
    await page.waitForSelector('#transaction-form');
    add.release();
    await networkSettled(page);

    // The write itself went as sent, under A.
    expect(queryDatabase('select note from public.transactions where user_id = $1', [userA])).toHaveLength(rows);
    expect(page.dialogs).toEqual([]);
    const form = await page.evaluate(() => ['amount', 'note'].map((id) => document.getElementById(id).value));
    expect(form).toEqual(['', '']);
    const state = await appStateOf(page);
    expect([state.currentUserId, state.loadedTransactions, state.dataBusy]).toEqual([userB, [], false]);
    const queued = await page.evaluate(async () =>
      (await window.importModule('/ui/analytics/analytics.js')).AnalyticsState.analyticsQueue.map((e) => e.event_name),
    );
    expect(queued).not.toContain('transaction_created');
    expect(
      queryDatabase(
        "select count(*)::int as n from public.app_analytics_events where user_id = $1 and event_name = 'transaction_created'",
        [userB],
      ),
    ).toEqual([{ n: 0 }]);
    await page.close();
  });
});

describe('a receipt scan of the account before', () => {
  beforeAll(requireOcrMirror);
  const SCAN_RECEIPT = ['/ui/scanning/scan-receipt.js', 'scanReceipt'];
  // B's scan panel as a new account's: no file, the hint, the idle button, no review.
  const NOTHING_OF_A = {
    chip: null,
    status: 'Take a photo or choose a receipt image to scan it',
    button: 'Scan receipt',
    review: false,
  };

  async function chooseReceipt(page) {
    const buffer = await drawReceiptPng(page);
    await page.setInputFiles('#receipt-gallery-file', { name: '004.jpg', mimeType: 'image/png', buffer });
    await page.waitForSelector('.selected-file-chip');
  }

  /** What B's transactions page shows of a scan: chip, status, button, dialog. */
  const scanPanel = (page) =>
    page.evaluate(() => ({
      chip: document.querySelector('.selected-file-chip')?.textContent ?? null,
      status: document.querySelector('.receipt-status').textContent,
      button: document.getElementById('scan-receipt-btn').textContent,
      review: document.querySelector('.receipt-review-modal') !== null,
    }));

  async function signInAsB(page) {
    const userB = await signInAnew(page, 'next');
    await page.click('.nav-item[data-tab="transactions"]');
    await page.waitForSelector('#scan-receipt-btn');
    return userB;
  }

  it("in flight at the sign-out never opens in B's session, and B's panel is B's own", async () => {
    const { page } = await openSignedInPage(app, { label: 'inflight', tab: 'transactions' });
    await chooseReceipt(page);
    // The engine's files come late, so the scan is still reading when A leaves.
    const engineFiles = await holdAnswers(page, (url) => url.href.startsWith(`${ocrCdnBase()}/`));
    const workers = [];
    page.on('worker', (worker) => workers.push(worker.url()));
    const scan = await startInPage(page, ...SCAN_RECEIPT);
    await expect.poll(() => engineFiles.held.length).toBeGreaterThan(0);
    expect((await scanPanel(page)).button).toBe('Scanning...');

    const userB = await signInAsB(page);
    expect(await scanPanel(page)).toEqual(NOTHING_OF_A);
    await engineFiles.release();
    await scan.ended();
    await networkSettled(page);
    // The engine did start on A's receipt: what it read was dropped, not never read.
    expect(workers).toHaveLength(1);

    expect(await scanPanel(page)).toEqual(NOTHING_OF_A);
    const state = await appStateOf(page);
    expect([state.currentUserId, state.receiptReviewOpen, state.selectedReceiptFile, state.receiptReviewDraft]).toEqual(
      [userB, false, null, expect.objectContaining({ amount: '', note: '', merchant: '' })],
    );
    expect(page.dialogs).toEqual([]);
    await page.click('#scan-receipt-btn');
    await expect.poll(() => page.dialogs).toEqual(['Choose a receipt image first']);
    expect(queryDatabase('select count(*)::int as n from public.transactions where user_id = $1', [userB])).toEqual([
      { n: 0 },
    ]);
    await page.close();
  }, 180000);

  it("finished and cancelled leaves B no chip, no status and no file to scan; B's filters and period start afresh", async () => {
    const { page, userId: userA } = await openSignedInPage(app, { label: 'finished', tab: 'transactions' });
    queryDatabase(
      "insert into public.transactions (user_id, type, amount, category, note, date) values ($1, 'expense', 8, 'Food', 'A smith lunch', current_date)",
      [userA],
    );
    await callInPage(page, ...LOAD_APP_DATA);
    await chooseReceipt(page);
    await page.click('#scan-receipt-btn');
    await page.waitForSelector('.receipt-review-modal', { timeout: 90000 });
    await page.click('#cancel-receipt-btn');
    expect((await scanPanel(page)).status).toBe('Receipt scanned: Food - Tesco');
    // A's history narrowed, and A's dashboard on another period and the income donut.
    await page.fill('#transaction-search', 'smith');
    await page.click('.filter-btn[data-filter="expense"]');
    await page.selectOption('#history-category-filter', 'Food');
    await page.click('.nav-item[data-tab="dashboard"]');
    await page.click('.period-btn[data-period="12m"]');
    await page.click('.category-donut-switch-btn[data-category-mode="income"]');
    expect((await appStateOf(page)).categoryChartMode).toBe('income');

    const userB = await signInAsB(page);
    expect(await scanPanel(page)).toEqual(NOTHING_OF_A);
    await page.click('#scan-receipt-btn');
    await expect.poll(() => page.dialogs).toEqual(['Choose a receipt image first']);

    // B's own new row shows in B's history.
    giveTransaction(userB, 'B first sale');
    await callInPage(page, ...LOAD_APP_DATA);
    await page.waitForSelector('.transactions-list');
    const history = await page.evaluate(() => ({
      search: document.getElementById('transaction-search').value,
      type: document.querySelector('.filter-btn.active').dataset.filter,
      category: document.getElementById('history-category-filter').value,
      notes: [...document.querySelectorAll('.transaction-note')].map((note) => note.textContent),
    }));
    expect(history).toEqual({ search: '', type: 'all', category: 'all', notes: ['B first sale'] });
    await page.click('.nav-item[data-tab="dashboard"]');
    const dashboard = await page.evaluate(() => ({
      period: document.querySelector('.period-btn.active').dataset.period,
    }));
    expect([dashboard.period, (await appStateOf(page)).categoryChartMode]).toEqual(['30d', 'expense']);
    await page.close();
  }, 180000);
});

describe('an export of the account before', () => {
  // A stand-in for the host's bridge whose save dialog answers only when the
  // test says so; every call is recorded.
  function installHeldDialog() {
    window.bridgeCalls = [];
    let answer;
    const answered = new Promise((resolve) => (answer = resolve));
    window.answerDialog = answer;
    window.__HOST_BRIDGE__ = {
      async invoke(command) {
        window.bridgeCalls.push(command);
        return command === 'dialog|pick_save_path' ? answered : null;
      },
    };
  }

  it('whose save dialog is answered after B has signed in writes nothing and tells B nothing', async () => {
    const { page, userId: userA } = await signedInOwner('exporter');
    await page.evaluate(installHeldDialog);
    await page.click('.nav-item[data-tab="settings"]');
    await page.click('#export-csv-btn');
    await expect.poll(() => page.evaluate(() => window.bridgeCalls)).toEqual(['dialog|pick_save_path']);

    const userB = await signInAnew(page, 'after-export');
    await page.click('.nav-item[data-tab="settings"]');
    await page.waitForSelector('#export-csv-btn');
    await page.evaluate(() => window.answerDialog('/home/a/ledger.csv'));
    await networkSettled(page);

    expect(await page.evaluate(() => window.bridgeCalls)).toEqual(['dialog|pick_save_path']);
    expect(page.dialogs).toEqual([]);
    const queued = await page.evaluate(async () =>
      (await window.importModule('/ui/analytics/analytics.js')).AnalyticsState.analyticsQueue.map((e) => e.event_name),
    );
    expect(queued).not.toContain('csv_exported');
    await analyticsUploaded(page);
    expect(
      queryDatabase(
        "select count(*)::int as n from public.app_analytics_events where user_id in ($1, $2) and event_name = 'csv_exported'",
        [userA, userB],
      ),
    ).toEqual([{ n: 0 }]);
    await page.close();
  });
});

describe('analytics across a sign-out', () => {
  it('the events queued just before "Log out" are stored under the user who made them', async () => {
    const { page, userId: userA } = await openSignedInPage(app, { label: 'events' });
    const analytics = () =>
      page.evaluate(async () => (await window.importModule('/ui/analytics/analytics.js')).AnalyticsState);
    await expect.poll(async () => (await analytics()).analyticsQueue.length, { timeout: 5000 }).toBe(0);
    const { analyticsSessionId } = await analytics();
    // The batch timer never fires from here on: the events can leave only with the sign-out.
    await page.evaluate(async () =>
      (await window.importModule('/ui/analytics/analytics.js')).setAnalyticsTimers({
        setTimeout: () => 0,
        clearTimeout: () => {},
      }),
    );

    // A tab change, then sign-out.
    await page.click('.nav-item[data-tab="settings"]');
    await logOutInPage(page);

    await expect
      .poll(
        () =>
          queryDatabase(
            "select user_id, tab_name from public.app_analytics_events where session_id = $1 and event_name = 'tab_view' and tab_name = 'settings'",
            [analyticsSessionId],
          ),
        { timeout: 5000 },
      )
      .toEqual([{ user_id: userA, tab_name: 'settings' }]);
    expect(page.consoleMessages.map((m) => m.text()).filter((t) => t.startsWith('Analytics'))).toEqual([]);
    await page.close();
  });
});

describe('the device after a sign-out', () => {
  it('a new account starts with the default business name and currency; the theme stays', async () => {
    const { page } = await signedInOwner('leaving');
    await page.evaluate(() => localStorage.setItem('quillfern-theme', 'light'));
    expect(await storedPreferences(page)).toEqual({ businessName: 'Alder Joinery', currency: 'EUR', theme: 'light' });

    await logOutInPage(page);
    expect(await storedPreferences(page)).toEqual({ businessName: '', currency: 'GBP', theme: 'light' });
    const state = await appStateOf(page);
    expect([state.businessName, state.currentCurrency]).toEqual(['', 'GBP']);

    const newcomer = await registerThroughScreen(page, uniqueEmail('newcomer'));
    expect(profileRow(newcomer)).toEqual([{ business_name: '', currency: 'GBP' }]);
    await page.close();
  });
});

// Access tokens the backend will refuse: one whose signature was altered, and
// one signed by a secret that is not the backend's.
const base64url = (text) => Buffer.from(text).toString('base64url');
const REFUSED_TOKENS = [
  [
    'a tampered stored token',
    (token) => {
      const [header, payload, signature] = token.split('.');
      const flipped = signature[10] === 'A' ? 'B' : 'A';
      return [header, payload, signature.slice(0, 10) + flipped + signature.slice(11)].join('.');
    },
  ],
  [
    'a token signed with another secret',
    (token) => {
      const [, payload] = token.split('.');
      const header = base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }));
      const signature = createHmac('sha256', 'not-the-backend-secret')
        .update(`${header}.${payload}`)
        .digest('base64url');
      return `${header}.${payload}.${signature}`;
    },
  ],
];

const sessionEntryKeys = (page) =>
  page.evaluate(() => Object.keys(localStorage).filter((k) => /^sb-.+-auth-token/.test(k)));

describe('a stored session the backend refuses', () => {
  it.each(REFUSED_TOKENS)(
    '%s ends at start-up on the sign-in screen, without alerts, and stays ended',
    async (_name, refuse) => {
      const { page } = await openSignedInPage(app, { label: 'refused' });
      const [key] = await sessionEntryKeys(page);
      const entry = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), key));
      entry.access_token = refuse(entry.access_token);
      await page.evaluate(([k, text]) => localStorage.setItem(k, text), [key, JSON.stringify(entry)]);

      await page.reload();
      await expect.poll(() => sessionEntryKeys(page), { timeout: 5000 }).toEqual([]);
      await page.waitForSelector('.auth-screen');
      await networkSettled(page);
      expect(await page.$('.auth-screen')).not.toBeNull();
      expect((await appStateOf(page)).currentUserId).toBeNull();

      await page.reload();
      await page.waitForSelector('.auth-screen');
      await networkSettled(page);
      expect(await page.$('.auth-screen')).not.toBeNull();
      expect(page.dialogs).toEqual([]);
      await page.close();
    },
  );
});
