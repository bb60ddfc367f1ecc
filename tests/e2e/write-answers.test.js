import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, writeEnded } from './support/signed-in-page.js';
import { networkSettled, startInPage } from './support/app-page.js';
import { openReceiptReview, storeLedger, reloadData } from './support/screens.js';
import { holdAnswers, readsOfUser } from './support/held-answers.js';

// A write the backend stored is reported as done even when the reload of the
// list after it fails (a statement timeout here), so nothing invites the
// person to send the same row again.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const STATEMENT_TIMEOUT = {
  code: '57014',
  message: 'canceling statement due to statement timeout',
  details: null,
  hint: null,
};

const rowsOf = (userId) =>
  queryDatabase('select amount::text, note from public.transactions where user_id = $1 order by id', [userId]);

/** The next read of the user's transactions is answered with a statement timeout; everything else goes through. */
async function refuseNextListRead(page, userId) {
  let refused = false;
  await page.route(
    (url) => url.pathname.endsWith('/rest/v1/transactions') && url.searchParams.get('user_id') === `eq.${userId}`,
    (route) => {
      if (refused || route.request().method() !== 'GET') return route.fallback();
      refused = true;
      return route.fulfill({ status: 500, contentType: 'application/json', body: JSON.stringify(STATEMENT_TIMEOUT) });
    },
  );
  return () => refused;
}

/** Waits for the page's dialogs to be these, then for the page to be done with the network. */
async function dialogsBecome(page, texts) {
  await expect.poll(() => page.dialogs).toEqual(texts);
  await networkSettled(page);
}

const TESCO_RECEIPT = { amount: '2.15', category: 'Food', note: 'Tesco', date: '2024-03-15', merchant: 'Tesco' };

async function addExpenseThroughForm(page, amount, note) {
  await page.selectOption('#type', 'expense');
  await page.fill('#amount', amount);
  await page.fill('#note', note);
  await page.click('.add-transaction-btn');
}

const cardNotes = (page) => page.$$eval('.transaction-card', (cards) => cards.map((card) => card.textContent));
const fieldValues = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).value), ids);

describe('a write whose reload is refused', () => {
  it('add, edit and delete each report done, write one row once, and keep the list true', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'reloadfail', tab: 'transactions' });

    let refused = await refuseNextListRead(page, userId);
    await addExpenseThroughForm(page, '42', 'ink');
    await dialogsBecome(page, ['Saved, but the list could not be refreshed']);
    expect(refused()).toBe(true);
    expect(await rowsOf(userId)).toEqual([{ amount: '42', note: 'ink' }]);
    // The form is a new one, so a second press of Add sends nothing.
    expect(await fieldValues(page, ['type', 'amount', 'note'])).toEqual(['income', '', '']);
    expect(await page.$eval('#transaction-form', (form) => form.checkValidity())).toBe(false);
    expect(await cardNotes(page)).toEqual([expect.stringContaining('ink')]);

    refused = await refuseNextListRead(page, userId);
    await page.click('.edit-btn');
    await page.fill('#edit-note', 'ink refill');
    await page.click('#save-edit');
    await dialogsBecome(page, Array(2).fill('Saved, but the list could not be refreshed'));
    expect(refused()).toBe(true);
    expect(await page.$('.edit-modal-card')).toBeNull();
    expect(await rowsOf(userId)).toEqual([{ amount: '42', note: 'ink refill' }]);
    expect(await cardNotes(page)).toEqual([expect.stringContaining('ink refill')]);

    refused = await refuseNextListRead(page, userId);
    await page.click('.delete-btn');
    await dialogsBecome(page, [
      ...Array(2).fill('Saved, but the list could not be refreshed'),
      'Deleted, but the list could not be refreshed',
    ]);
    expect(refused()).toBe(true);
    expect(await rowsOf(userId)).toEqual([]);
    expect(await cardNotes(page)).toEqual([]);
    expect(await page.textContent('.transactions-list')).toBe('No transactions found');
  }, 60000);

  it("the receipt review's Add expense closes the review and reports the receipt added", async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'receiptreload', tab: 'transactions' });
    await openReceiptReview(page, TESCO_RECEIPT);
    const refused = await refuseNextListRead(page, userId);
    await page.click('#add-receipt-btn');
    await dialogsBecome(page, ['Saved, but the list could not be refreshed']);
    expect(refused()).toBe(true);
    expect(await page.$('.receipt-review-modal')).toBeNull();
    expect(await page.textContent('.receipt-status')).toBe('Receipt added: £2.15 \u2022 Food');
    expect(await rowsOf(userId)).toEqual([{ amount: '2.15', note: 'Tesco' }]);
    expect(await cardNotes(page)).toEqual([expect.stringContaining('Tesco')]);
  }, 60000);
});

/** A signed-in account on the transactions page whose ledger holds these rows, loaded. */
async function ownerWith(label, rows) {
  const { page, userId } = await openSignedInPage(app, { label, tab: 'transactions' });
  storeLedger(userId, rows);
  await reloadData(page);
  return { page, userId };
}

const BAKERY = ['expense', '4.20', 'Food', 'Bakery', '2025-03-01'];
const MARKET = ['income', '90', 'Sales', 'Market sale', '2025-03-02'];

const listedNotes = (page) =>
  page.$$eval('.transactions-list .transaction-note', (notes) => notes.map((note) => note.textContent).sort());

describe('a list read sent before a write', () => {
  // The reload a renewed token or the page shown again starts behind the page;
  // its list read reaches the backend before the write, and its answer comes after it.
  it.each([
    [
      'a delete: the deleted card stays gone',
      (page) => page.click('.transaction-card:has-text("Bakery") .delete-btn'),
      ['Market sale'],
    ],
    [
      'an add: the new card stays',
      (page) => addExpenseThroughForm(page, '7.50', 'Stamps'),
      ['Bakery', 'Market sale', 'Stamps'],
    ],
  ])(
    '%s once the older answer has come',
    async (_case, write, notes) => {
      const { page, userId } = await ownerWith('staleread', [BAKERY, MARKET]);
      const listRead = await holdAnswers(page, readsOfUser('transactions', 'user_id', userId), { times: 1 });
      const reload = await startInPage(page, '/ui/accounts/load-app-data.js', 'reloadSameAccountData');
      await expect.poll(() => listRead.held.length).toBe(1);

      await write(page);
      await writeEnded(page);
      expect(await listedNotes(page)).toEqual(notes);

      await listRead.release();
      await reload.ended();
      expect(await listedNotes(page)).toEqual(notes);
      expect((await rowsOf(userId)).map((row) => row.note).sort()).toEqual(notes);
      expect(page.dialogs).toEqual([]);
      await page.close();
    },
    60000,
  );
});

describe('an edit of a transaction deleted on another device meanwhile', () => {
  it('says the change was not saved, drops the card and keeps the dialog as typed', async () => {
    const { page, userId } = await ownerWith('editgone', [BAKERY]);
    await page.click('.edit-btn');
    await page.fill('#edit-amount', '4.75');
    await page.fill('#edit-note', 'Bakery | corrected');
    // The other device deletes it through the backend's REST interface.
    await page.evaluate(async () => {
      const { backendClient } = await window.importModule('/ui/frame/backend-client.js');
      const { error } = await backendClient.from('transactions').delete().eq('note', 'Bakery');
      if (error) throw new Error(error.message);
    });
    expect(await rowsOf(userId)).toEqual([]);

    await page.click('#save-edit');
    await dialogsBecome(page, ['This transaction no longer exists, so the change was not saved.']);
    expect(await fieldValues(page, ['edit-amount', 'edit-note'])).toEqual(['4.75', 'Bakery | corrected']);
    expect(await listedNotes(page)).toEqual([]);
    expect(await rowsOf(userId)).toEqual([]);

    await page.click('#cancel-edit');
    expect(await page.$('.edit-modal-card')).toBeNull();
    await page.close();
  }, 60000);
});

describe('a write whose answer is lost', () => {
  /**
   * The next request of this method to the table gets `fault` in place of its
   * answer; `reaches` says whether it reaches the backend first.
   */
  async function loseNextAnswer(page, method, fault, { reaches = true } = {}) {
    let lost = false;
    await page.route(
      (url) => url.pathname.endsWith('/rest/v1/transactions'),
      async (route) => {
        if (lost || route.request().method() !== method) return route.fallback();
        lost = true;
        if (reaches) await route.fetch();
        await fault(route);
      },
    );
  }
  const CONNECTION_RESET = (route) => route.abort('connectionreset');
  const BAD_GATEWAY = (route) => route.fulfill({ status: 502, contentType: 'text/html', body: '' });

  const pressAdd = (page) => page.click('.add-transaction-btn');
  const ADD_FORM = ['type', 'amount', 'note'];

  // Each write: the ledger before, its method, how its answer is lost, the
  // press that sends it, what shows it was reported as done, and the rows after.
  const WRITES = [
    [
      'the add form, its connection reset',
      [],
      'POST',
      CONNECTION_RESET,
      (page) => addExpenseThroughForm(page, '42.00', 'Rent December'),
      async (page) => {
        expect(await fieldValues(page, ADD_FORM)).toEqual(['income', '', '']);
        // A second press of Add sends nothing: the form is a new one.
        await pressAdd(page);
      },
      [{ amount: '42', note: 'Rent December' }],
    ],
    [
      "the receipt review's Add expense, answered 502",
      [],
      'POST',
      BAD_GATEWAY,
      async (page) => {
        await openReceiptReview(page, TESCO_RECEIPT);
        await page.click('#add-receipt-btn');
      },
      async (page) => {
        expect(await page.$('.receipt-review-modal')).toBeNull();
        expect(await page.textContent('.receipt-status')).toBe('Receipt added: £2.15 \u2022 Food');
      },
      [{ amount: '2.15', note: 'Tesco' }],
    ],
    [
      'the edit dialog, its connection reset',
      [BAKERY],
      'PATCH',
      CONNECTION_RESET,
      async (page) => {
        await page.click('.edit-btn');
        await page.fill('#edit-note', 'Bakery | rolls');
        await page.click('#save-edit');
      },
      async (page) => expect(await page.$('.edit-modal-card')).toBeNull(),
      [{ amount: '4.20', note: 'Bakery | rolls' }],
    ],
    [
      'a delete, its connection reset',
      [BAKERY, MARKET],
      'DELETE',
      CONNECTION_RESET,
      (page) => page.click('.transaction-card:has-text("Bakery") .delete-btn'),
      async (page) => expect(await listedNotes(page)).toEqual(['Market sale']),
      [{ amount: '90', note: 'Market sale' }],
    ],
  ];

  it.each(WRITES)(
    '%s after the backend did it: reported as done, once',
    async (_case, ledger, method, fault, send, reportedDone, rows) => {
      const { page, userId } = await ownerWith('lostanswer', ledger);
      await loseNextAnswer(page, method, fault);
      await send(page);
      await writeEnded(page);
      await reportedDone(page);
      await networkSettled(page);
      expect(page.dialogs).toEqual([]);
      expect(await rowsOf(userId)).toEqual(rows);
      expect(await listedNotes(page)).toEqual(rows.map((row) => row.note).sort());
      await page.close();
    },
    60000,
  );

  it('an add that never reached the backend is reported failed and keeps what was typed', async () => {
    const { page, userId } = await ownerWith('lostrequest', []);
    await loseNextAnswer(page, 'POST', CONNECTION_RESET, { reaches: false });
    await addExpenseThroughForm(page, '42.00', 'Rent December');
    await dialogsBecome(page, [
      expect.stringMatching(/^Add transaction failed\n\nmessage: TypeError: Failed to fetch\n/),
    ]);
    expect(page.dialogs[0]).not.toContain('may have been saved');
    expect(await fieldValues(page, ADD_FORM)).toEqual(['expense', '42.00', 'Rent December']);
    expect(await rowsOf(userId)).toEqual([]);
    // Sent again, it is stored once.
    await pressAdd(page);
    await writeEnded(page);
    expect(await rowsOf(userId)).toEqual([{ amount: '42', note: 'Rent December' }]);
    await page.close();
  }, 60000);

  it('an add whose list cannot be loaded after it either says it may have been saved', async () => {
    const { page, userId } = await ownerWith('lostboth', []);
    await loseNextAnswer(page, 'POST', CONNECTION_RESET);
    const refused = await refuseNextListRead(page, userId);
    await addExpenseThroughForm(page, '42.00', 'Rent December');
    await dialogsBecome(page, [
      expect.stringMatching(
        /^Add transaction failed\n[^]*\n\nThe change may have been saved all the same: check the list before you send it again\.$/,
      ),
    ]);
    expect(refused()).toBe(true);
    expect(await fieldValues(page, ADD_FORM)).toEqual(['expense', '42.00', 'Rent December']);
    expect(await rowsOf(userId)).toEqual([{ amount: '42', note: 'Rent December' }]);
    await page.close();
  }, 60000);
});

describe('an edit of a row deleted elsewhere while a reload is in flight', () => {
  it('loads the list again after it, so the list ends as the database has it', async () => {
    const { page, userId } = await ownerWith('heldgone', [BAKERY]);
    await page.click('.edit-btn');
    await page.fill('#edit-note', 'Bakery | corrected');
    // Another device adds a row, which the held reload's answer holds, then deletes the bakery's.
    storeLedger(userId, [MARKET]);
    const listRead = await holdAnswers(page, readsOfUser('transactions', 'user_id', userId), { times: 1 });
    const reload = await startInPage(page, '/ui/accounts/load-app-data.js', 'reloadSameAccountData');
    await expect.poll(() => listRead.held.length).toBe(1);
    queryDatabase("delete from public.transactions where note = 'Bakery' and user_id = $1", [userId]);

    await page.click('#save-edit');
    await expect.poll(() => page.dialogs).toEqual(['This transaction no longer exists, so the change was not saved.']);
    await listRead.release();
    await reload.ended();
    await networkSettled(page);
    expect(await listedNotes(page)).toEqual(['Market sale']);
    expect((await rowsOf(userId)).map((row) => row.note)).toEqual(['Market sale']);
    await page.close();
  }, 60000);
});
