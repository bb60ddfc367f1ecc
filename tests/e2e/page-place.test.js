import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage } from './support/signed-in-page.js';
import { callInPage, networkSettled, pageSettled } from './support/app-page.js';
import { holdAnswers } from './support/held-answers.js';
import { goToTab } from './support/screens.js';

// The person's place on the page: a write, a filter or a switch leaves the
// page where it was; a new tab opens at its top.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const ROWS = 60;

// Sixty rows of the last four weeks, income and expenses in turn over five categories.
function storeRows(userId) {
  queryDatabase(
    `insert into public.transactions (user_id, type, amount, category, note, date)
     select $1, case when i % 2 = 0 then 'income' else 'expense' end, 10 + i,
            (array['Food', 'Transport', 'Shopping', 'Bills', 'Sales'])[1 + i % 5], 'Row ' || i, current_date - i % 28
     from generate_series(1, ${ROWS}) as i`,
    [userId],
  );
}

/** A signed-in account with the sixty rows loaded, on the tab asked for, in a window of this size. */
async function signedInWithRows(tab, viewport = { width: 1200, height: 800 }) {
  const { page, userId } = await openSignedInPage(app, { label: 'placed' });
  await page.setViewportSize(viewport);
  storeRows(userId);
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  if (tab !== 'dashboard') await goToTab(page, tab);
  await page.waitForSelector(tab === 'transactions' ? '.transaction-card' : '.category-donut-switch-btn');
  return { page, userId };
}

const scrollY = (page) => page.evaluate(() => window.scrollY);

/** Scrolls until the element is in the middle of the window; answers the page's scrollY then. */
async function scrollToMiddleOf(page, selector) {
  await page.$eval(selector, (element) => element.scrollIntoView({ block: 'center' }));
  await pageSettled(page);
  return scrollY(page);
}

const nthCard = (n) => `.transaction-card:nth-child(${n})`;
const rowCount = (userId) =>
  queryDatabase('select count(*)::int as n from public.transactions where user_id = $1', [userId])[0].n;
/** Edits the note of the nth card and saves it; returns once the dialog has gone and the page is at rest. */
async function saveNoteOfCard(page, n, note) {
  await page.click(`${nthCard(n)} .edit-btn`);
  await page.fill('#edit-note', note);
  await page.click('#save-edit');
  await page.waitForSelector('.edit-modal-card', { state: 'detached' });
  await networkSettled(page);
  await pageSettled(page);
}
const isDelete = (url) => url.pathname.endsWith('/rest/v1/transactions') && url.searchParams.has('id');

describe('a write far down the history keeps the place', () => {
  it('an edit saved from the 50th of 60 cards', async () => {
    const { page, userId } = await signedInWithRows('transactions');
    const place = await scrollToMiddleOf(page, nthCard(50));
    expect(place).toBeGreaterThan(3000);

    await saveNoteOfCard(page, 50, 'Corrected note');

    expect(
      queryDatabase(
        "select count(*)::int as n from public.transactions where user_id = $1 and note = 'Corrected note'",
        [userId],
      ),
    ).toEqual([{ n: 1 }]);
    expect(await page.textContent(nthCard(50))).toContain('Corrected note');
    expect(await scrollY(page)).toBe(place);
    expect([page.dialogs, rowCount(userId)]).toEqual([[], ROWS]);
    await page.close();
  });

  // Cards out of view are not laid out and stand in at a guessed height; a
  // card that was drawn keeps its own height, also in the list a redraw makes.
  it.each([
    ['a phone', { width: 390, height: 844 }],
    ['the window', { width: 800, height: 600 }],
  ])('an edit saved on %s after scrolling down through the whole history', async (_name, viewport) => {
    const { page } = await signedInWithRows('transactions', viewport);
    await page.evaluate(async () => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      while (window.scrollY + window.innerHeight < document.documentElement.scrollHeight - 1) {
        window.scrollBy(0, window.innerHeight / 2);
        await frame();
      }
    });
    const place = await scrollToMiddleOf(page, nthCard(45));
    const topOfCard = () => page.$eval(nthCard(45), (card) => Math.round(card.getBoundingClientRect().top));
    const top = await topOfCard();

    await saveNoteOfCard(page, 45, 'Corrected note');

    expect(await page.textContent(nthCard(45))).toContain('Corrected note');
    expect([await scrollY(page), await topOfCard()]).toEqual([place, top]);
    await page.close();
  });

  it('a delete of the 40th card: the page stays drawn and takes no second press while it runs', async () => {
    const { page, userId } = await signedInWithRows('transactions');
    const place = await scrollToMiddleOf(page, nthCard(40));
    expect(place).toBeGreaterThan(2000);
    const doomed = await page.textContent(`${nthCard(40)} .transaction-note`);

    const deletion = await holdAnswers(page, isDelete);
    await page.click(`${nthCard(40)} .delete-btn`);
    await expect.poll(() => deletion.held.length).toBe(1);
    await pageSettled(page);
    // The page as it was, where it was, marked as busy.
    expect(await page.$$eval('.transaction-card', (cards) => cards.length)).toBe(ROWS);
    expect(await scrollY(page)).toBe(place);
    expect(await page.$eval('main', (main) => [main.inert, main.getAttribute('aria-busy')])).toEqual([true, 'true']);
    expect(await page.textContent('[role="status"]')).toBe('Please wait');
    // A second press, on the card below, reaches nothing.
    const next = await page.$eval(`${nthCard(41)} .delete-btn`, (button) => {
      const box = button.getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    });
    await page.mouse.click(next.x, next.y);

    await deletion.release();
    await page.waitForSelector('main:not([inert])');
    await networkSettled(page);
    expect(rowCount(userId)).toBe(ROWS - 1);
    expect(deletion.held).toHaveLength(1);
    expect(await page.$$eval('.transaction-note', (notes) => notes.map((note) => note.textContent))).not.toContain(
      doomed,
    );
    expect(await scrollY(page)).toBe(place);
    expect(await page.$('[role="status"]')).toBeNull();
    expect(page.dialogs).toEqual([]);
    await page.close();
  });
});

describe('a filter or a switch keeps the place', () => {
  it.each([
    [
      'the type filter',
      '.filter-btn[data-filter="expense"]',
      (page) => page.click('.filter-btn[data-filter="expense"]'),
    ],
    [
      'the category filter',
      '#history-category-filter',
      (page) => page.selectOption('#history-category-filter', 'Food'),
    ],
  ])('%s, with the history scrolled to it', async (_name, control, choose) => {
    const { page } = await signedInWithRows('transactions');
    await page.$eval(control, (element) => element.scrollIntoView({ block: 'start' }));
    await pageSettled(page);
    const place = await scrollY(page);
    expect(place).toBeGreaterThan(200);
    await choose(page);
    await pageSettled(page);
    expect(await scrollY(page)).toBe(place);
    await page.close();
  });

  // Chromium lays the redrawn dashboard out in one pass; the desktop window's
  // engine lays out its size containers first and clamped the scroll there.
  it.each([
    ['a laptop', { width: 1200, height: 600 }],
    ['a phone', { width: 390, height: 844 }],
  ])("the donut's Expense/Income switch on %s", async (_name, viewport) => {
    const { page } = await signedInWithRows('dashboard', viewport);
    const place = await scrollToMiddleOf(page, '.category-donut-switch-btn[data-category-mode="income"]');
    expect(place).toBeGreaterThan(100);
    for (const mode of ['income', 'expense']) {
      await page.click(`.category-donut-switch-btn[data-category-mode="${mode}"]`);
      await pageSettled(page);
      expect(await page.$eval(`.category-donut-switch-btn[data-category-mode="${mode}"]`, (b) => b.className)).toMatch(
        /active/,
      );
      expect(await scrollY(page)).toBe(place);
    }
    await page.close();
  });
});

describe('a new tab', () => {
  it.each([
    ['a phone', { width: 390, height: 844 }],
    ['a laptop', { width: 1200, height: 800 }],
  ])('opens at its top on %s, whatever the scroll of the tab before', async (_name, viewport) => {
    const { page } = await signedInWithRows('transactions', viewport);
    // Each switch made from the foot of the tab before, as far down as it goes.
    const switches = [];
    for (const tab of ['dashboard', 'transactions', 'settings', 'transactions']) {
      const from = await page.evaluate(() => {
        window.scrollTo(0, document.documentElement.scrollHeight);
        return [document.querySelector('.nav-item.active').dataset.tab, window.scrollY > 0];
      });
      await goToTab(page, tab);
      await pageSettled(page);
      switches.push([...from, tab, await scrollY(page)]);
    }
    expect(switches).toEqual([
      ['transactions', true, 'dashboard', 0],
      ['dashboard', expect.any(Boolean), 'transactions', 0],
      ['transactions', true, 'settings', 0],
      ['settings', expect.any(Boolean), 'transactions', 0],
    ]);
    await page.close();
  });
});
