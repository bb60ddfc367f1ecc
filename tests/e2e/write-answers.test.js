import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage } from './support/signed-in-page.js';
import { networkSettled } from './support/app-page.js';
import { openReceiptReview } from './support/screens.js';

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

const cardNotes = (page) => page.$$eval('.transaction-card', (cards) => cards.map((card) => card.textContent));
const fieldValues = (page, ids) => page.evaluate((list) => list.map((id) => document.getElementById(id).value), ids);

describe('a write whose reload is refused', () => {
  it('add, edit and delete each report done, write one row once, and keep the list true', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'reloadfail', tab: 'transactions' });

    let refused = await refuseNextListRead(page, userId);
    await page.selectOption('#type', 'expense');
    await page.fill('#amount', '42');
    await page.fill('#note', 'ink');
    await page.click('.add-transaction-btn');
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
    await openReceiptReview(page, {
      amount: '2.15',
      category: 'Food',
      note: 'Tesco',
      date: '2024-03-15',
      merchant: 'Tesco',
    });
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
