import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, appStateOf } from './support/signed-in-page.js';
import { callInPage } from './support/app-page.js';

// The history, the edit dialog and deletion in Chromium against the local backend.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const MARKUP_NOTE = '<img src=x onerror="window.markupRan=1"> & "quoted" \'too\'';

const rowsOf = (userId) =>
  queryDatabase(
    'select type, amount::text, category, note, date::text from public.transactions where user_id = $1 order by id',
    [userId],
  );

/** Writes the rows straight into the database, then has the page load them as after a sign-in. */
async function seed(page, userId, rows) {
  for (const { type, amount, category, note, date } of rows) {
    queryDatabase(
      'insert into public.transactions (user_id, type, amount, category, note, date) values ($1, $2, $3, $4, $5, $6)',
      [userId, type, amount, category, note, date],
    );
  }
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  await page.waitForSelector('.transactions-list');
}

const listedNotes = (page) =>
  page.$$eval('.transactions-list .transaction-note', (notes) => notes.map((n) => n.textContent));
const idOfNote = async (page, note) =>
  (await appStateOf(page)).loadedTransactions.find((transaction) => transaction.note === note).id;

const HISTORY = [
  { type: 'income', amount: '1250.00', category: 'Sales', note: 'Market sale', date: '2026-01-05' },
  { type: 'expense', amount: '12.50', category: 'Food', note: 'Tesco | VAT 0.36', date: '2026-01-05' },
  { type: 'expense', amount: '40', category: 'Fuel', note: 'Shell', date: '2026-01-07' },
  { type: 'income', amount: '12', category: 'Sales', note: 'Café Crème', date: '2026-02-01' },
  {
    type: 'expense',
    amount: '3.20',
    category: '<b onmouseover="window.markupRan=2">x</b>',
    note: MARKUP_NOTE,
    date: '2026-02-03',
  },
];

describe('the transaction history', () => {
  it('lists newest first, and the filters and the search narrow it', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'history', tab: 'transactions' });
    await seed(page, userId, HISTORY);
    expect(await listedNotes(page)).toEqual([MARKUP_NOTE, 'Café Crème', 'Shell', 'Tesco | VAT 0.36', 'Market sale']);

    await page.click('.filter-btn[data-filter="income"]');
    expect(await listedNotes(page)).toEqual(['Café Crème', 'Market sale']);
    await page.click('.filter-btn[data-filter="all"]');
    await page.selectOption('#history-category-filter', 'Fuel');
    expect(await listedNotes(page)).toEqual(['Shell']);
    await page.selectOption('#history-category-filter', 'all');

    const searches = [
      ['FOOD', ['Tesco | VAT 0.36']],
      ['expense 12.5', ['Tesco | VAT 0.36']],
      // An amount is found as its card shows it, with or without its currency sign.
      ['12.50', ['Tesco | VAT 0.36']],
      ['£12.50', ['Tesco | VAT 0.36']],
      ['-£12.50', ['Tesco | VAT 0.36']],
      ['£1,250.00', ['Market sale']],
      ['£12', ['Café Crème', 'Tesco | VAT 0.36', 'Market sale']],
      ['café crème', ['Café Crème']],
      ['   ', [MARKUP_NOTE, 'Café Crème', 'Shell', 'Tesco | VAT 0.36', 'Market sale']],
    ];
    for (const [text, notes] of searches) {
      await page.fill('#transaction-search', text);
      expect([text, await listedNotes(page)]).toEqual([text, notes]);
    }
    await page.fill('#transaction-search', '');
    expect(await page.textContent('.transactions-list')).not.toContain('No transactions found');

    // All three at once.
    await page.click('.filter-btn[data-filter="income"]');
    await page.selectOption('#history-category-filter', 'Sales');
    await page.fill('#transaction-search', 'market');
    expect(await listedNotes(page)).toEqual(['Market sale']);
    await page.fill('#transaction-search', 'shell');
    expect(
      await page.$$eval('.transactions-list > *', (items) => items.map((i) => [i.className, i.textContent])),
    ).toEqual([['empty-state', 'No transactions found']]);
  }, 60000);

  it('keeps focus and caret in the search box while typing, and the page where it was', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'caret', tab: 'transactions' });
    await page.setViewportSize({ width: 1200, height: 600 });
    await seed(
      page,
      userId,
      Array.from({ length: 12 }, (_, i) => ({
        type: 'expense',
        amount: String(i + 1),
        category: 'Food',
        note: `Tesco ${i}`,
        date: '2026-03-01',
      })),
    );
    const box = () =>
      page.$eval('#transaction-search', (field) => [
        document.activeElement === field,
        field.value,
        field.selectionStart,
        field.selectionEnd,
      ]);

    // The box's upper edge scrolled just out of view, its caret still in it:
    // typing must not scroll the page to bring the whole box back.
    await page.click('#transaction-search');
    await page.$eval('#transaction-search', (field) =>
      window.scrollTo(0, field.getBoundingClientRect().top + window.scrollY + 10),
    );
    const scrolled = await page.evaluate(() => window.scrollY);
    // Layout may put the box on a half pixel, so the edge is about 10 px out.
    const top = await page.$eval('#transaction-search', (field) => field.getBoundingClientRect().top);
    expect(top).toBeGreaterThan(-11);
    expect(top).toBeLessThan(-9);
    await page.keyboard.type('food');
    expect(await box()).toEqual([true, 'food', 4, 4]);
    expect((await listedNotes(page)).length).toBe(12);
    expect(await page.evaluate(() => window.scrollY)).toBe(scrolled);

    await page.fill('#transaction-search', '');
    await page.keyboard.type('tsco 1');
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowLeft');
    await page.keyboard.type('e');
    expect(await box()).toEqual([true, 'tesco 1', 2, 2]);
    expect(await listedNotes(page)).toEqual(['Tesco 11', 'Tesco 10', 'Tesco 1']);
  }, 60000);

  it('shows a note and a category holding markup as text, in the list and in the dialog, and runs nothing', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'markup', tab: 'transactions' });
    await seed(page, userId, [HISTORY[4]]);
    const card = await page.$eval('.transaction-card', (el) => ({
      note: el.querySelector('.transaction-note').textContent,
      pill: el.querySelector('.transaction-category-pill').textContent,
      elements: el.querySelectorAll('img, b').length,
    }));
    expect(card).toEqual({ note: MARKUP_NOTE, pill: 'Other', elements: 0 });

    await page.click('.edit-btn');
    await page.hover('.edit-modal-card');
    const fields = await page.evaluate(() => [
      document.getElementById('edit-note').value,
      document.getElementById('edit-category').value,
    ]);
    expect(fields).toEqual([MARKUP_NOTE, 'Other']);
    expect(await page.$$('.modal-backdrop img, .modal-backdrop b')).toEqual([]);
    expect(await page.evaluate(() => window.markupRan)).toBeUndefined();
    expect(page.pageErrors).toEqual([]);
  }, 60000);
});

describe('editing and deleting', () => {
  it('an edit changes the row in the database and teaches the merchant of the note', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'edit', tab: 'transactions' });
    await seed(page, userId, [
      { type: 'expense', amount: '12.50', category: 'Food', note: 'Costa | VAT 0.50', date: '2026-01-05' },
    ]);

    await page.click('.edit-btn');
    const opened = await page.evaluate(() =>
      ['edit-type', 'edit-amount', 'edit-category', 'edit-note', 'edit-date'].map(
        (id) => document.getElementById(id).value,
      ),
    );
    expect(opened).toEqual(['expense', '12.5', 'Food', 'Costa | VAT 0.50', '2026-01-05']);

    // The browser's own validation stops these; "0" gets the page's alert.
    for (const amount of ['-5', '1.234']) {
      await page.fill('#edit-amount', amount);
      await page.click('#save-edit');
      expect(await page.$eval('#edit-transaction-form', (form) => form.checkValidity())).toBe(false);
    }
    await page.fill('#edit-amount', '0');
    await page.click('#save-edit');
    await expect.poll(() => page.dialogs.at(-1)).toBe('Enter a valid amount');
    expect(page.dialogs).toEqual(['Enter a valid amount']);

    await page.selectOption('#edit-type', 'income');
    await page.fill('#edit-amount', '15.40');
    await page.selectOption('#edit-category', 'Shopping');
    await page.fill('#edit-note', '  Costa Express | card  ');
    await page.fill('#edit-date', '2026-02-01');
    await page.click('#save-edit');
    await page.waitForSelector('.edit-modal-card', { state: 'detached' });
    await page.waitForSelector('.transactions-list');

    expect(await rowsOf(userId)).toEqual([
      { type: 'income', amount: '15.4', category: 'Shopping', note: 'Costa Express | card', date: '2026-02-01' },
    ]);
    expect(await page.evaluate(() => localStorage.getItem('quillfern-receipt-category-memory-v1'))).toBe(
      '{"costa":"Shopping"}',
    );
    expect(await listedNotes(page)).toEqual(['Costa Express | card']);
    expect(await page.textContent('.transaction-amount')).toBe('+£15.40');
    expect(page.dialogs).toEqual(['Enter a valid amount']);
  }, 60000);

  it('Cancel and × close the dialog without sending anything', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'cancel', tab: 'transactions' });
    await seed(page, userId, [{ type: 'expense', amount: '5', category: 'Office', note: 'Paper', date: '2026-01-05' }]);
    const writes = [];
    page.on('request', (request) => {
      if (request.url().includes('/rest/v1/transactions') && request.method() !== 'GET') writes.push(request.method());
    });
    for (const button of ['#cancel-edit', '#close-edit-modal-btn']) {
      await page.click('.edit-btn');
      await page.fill('#edit-note', 'Changed');
      await page.mouse.click(5, 5); // the backdrop
      expect(await page.$('.edit-modal-card')).not.toBeNull();
      await page.click(button);
      expect(await page.$('.edit-modal-card')).toBeNull();
    }
    expect(writes).toEqual([]);
    expect(await listedNotes(page)).toEqual(['Paper']);
  }, 60000);

  it('a delete button removes its transaction at once', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'delete', tab: 'transactions' });
    await seed(page, userId, [
      { type: 'expense', amount: '5', category: 'Office', note: 'Paper', date: '2026-01-05' },
      { type: 'income', amount: '80', category: 'Sales', note: 'Stall', date: '2026-01-06' },
    ]);
    await page.click(`.delete-btn[data-id="${await idOfNote(page, 'Paper')}"]`);
    await expect.poll(() => listedNotes(page)).toEqual(['Stall']);
    expect(await rowsOf(userId)).toEqual([
      { type: 'income', amount: '80', category: 'Sales', note: 'Stall', date: '2026-01-06' },
    ]);
    expect(page.dialogs).toEqual([]);
  }, 60000);

  it('with the backend down, a save and a delete show their alerts and nothing changes', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'down', tab: 'transactions' });
    const row = { type: 'expense', amount: '12.50', category: 'Food', note: 'Tesco | VAT 0.36', date: '2026-01-05' };
    await seed(page, userId, [row]);
    const before = await appStateOf(page);
    await page.route('**/rest/v1/**', (route) => route.abort('connectionrefused'));

    await page.click('.edit-btn');
    await page.fill('#edit-amount', '99');
    await page.selectOption('#edit-category', 'Rent');
    await page.click('#save-edit');
    // No answer and no list to look in: the write may have landed, for all the page can tell.
    const mayHave = (text) =>
      `${text}\n\nThe change may have been saved all the same: check the list before you send it again.`;
    // The look at the list is a read, which the client tries again for 7 s first.
    const RETRIED_READ = { timeout: 20000 };
    await expect.poll(() => page.dialogs, RETRIED_READ).toEqual([mayHave('Failed to update transaction')]);
    await page.waitForSelector('#save-edit:not([disabled])');
    const reopened = await page.evaluate(() =>
      ['edit-amount', 'edit-category', 'edit-note'].map((id) => document.getElementById(id).value),
    );
    // What was typed stays for another try.
    expect(reopened).toEqual(['99', 'Rent', 'Tesco | VAT 0.36']);
    await page.click('#cancel-edit');

    await page.click('.delete-btn');
    await expect
      .poll(() => page.dialogs, RETRIED_READ)
      .toEqual([mayHave('Failed to update transaction'), mayHave('Failed to delete transaction')]);
    await page.waitForSelector('.transactions-list');

    const after = await appStateOf(page);
    expect(after.loadedTransactions).toEqual(before.loadedTransactions);
    expect(after.categoryMemory).toEqual(before.categoryMemory);
    expect(after.dataBusy).toBe(false);
    expect(await listedNotes(page)).toEqual(['Tesco | VAT 0.36']);
    expect(await rowsOf(userId)).toEqual([row]);
  }, 60000);
});
