import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { requireOcrMirror } from './support/ocr-mirror.js';
import { drawReceiptPng } from './support/receipt-image.js';
import { openSignedInPage, openFreshTab, appStateOf } from './support/signed-in-page.js';
import { callInPage, resizeHandled, pageSettled } from './support/app-page.js';
import { NOW, storeLedger } from './support/screens.js';

// The app used with the keyboard alone: every redraw leaves the focus on the
// control that had it, and the two dialogs hold the focus while they are open.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
beforeAll(requireOcrMirror);

const LEDGER = [
  ['expense', '12.50', 'Food', 'Tesco | VAT 2.08', '2025-03-09'],
  ['income', '40.00', 'Sales', 'Market sale', '2025-03-10'],
];

/** The focused element, told by id, else by tag and the data attribute that names it. */
const focused = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return 'nothing';
    if (el.id) return `#${el.id}`;
    const data = Object.entries(el.dataset).map(([name, value]) => `[${name}=${value}]`);
    return `${el.tagName.toLowerCase()}.${[...el.classList].filter((c) => c !== 'active').join('.')}${data.join('')}`;
  });

/** Puts the focus on the control as Tab would, without a click. */
const focusOn = (page, selector) => page.$eval(selector, (el) => el.focus());

/** An Escape as an input method sends it while a word is composed; answers whether the page took it. */
const pressComposingEscape = (page) =>
  page.evaluate(() => {
    const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, isComposing: true });
    document.activeElement.dispatchEvent(event);
    return event.defaultPrevented;
  });

/** Whether the app is idle: not busy, no load running, the busy panel gone. */
const idle = (page) =>
  page.waitForFunction(async () => {
    const { AppState } = await window.importModule('/ui/frame/state.js');
    return !AppState.dataBusy && !AppState.authBusy && !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading');
  });

async function openWithLedger(label, tab = 'dashboard') {
  const { page, userId } = await openSignedInPage(app, { label, tab });
  await page.clock.setFixedTime(NOW);
  storeLedger(userId, LEDGER);
  await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
  await idle(page);
  return { page, userId };
}

describe('a redraw keeps the focus where it was', () => {
  it.each([
    {
      name: 'a sidebar button pressed with Enter',
      tab: 'dashboard',
      control: '.nav-item[data-tab="transactions"]',
      drawn: '.transactions-list',
      expected: 'button.nav-item[tab=transactions]',
    },
    {
      name: 'a type filter button',
      tab: 'transactions',
      control: '.filter-btn[data-filter="expense"]',
      drawn: '.filter-btn.active[data-filter="expense"]',
      expected: 'button.filter-btn[filter=expense]',
    },
    {
      name: 'a period button',
      tab: 'dashboard',
      control: '.period-btn[data-period="all"]',
      drawn: '.period-btn.active[data-period="all"]',
      expected: 'button.period-btn[period=all]',
    },
    {
      name: 'the donut’s income switch',
      tab: 'dashboard',
      control: '.category-donut-switch-btn[data-category-mode="income"]',
      drawn: '.category-donut-switch-btn.active[data-category-mode="income"]',
      expected: 'button.category-donut-switch-btn[categoryMode=income]',
    },
  ])('$name', async ({ tab, control, drawn, expected }) => {
    const { page } = await openWithLedger('focus', tab);
    await focusOn(page, control);
    await page.keyboard.press('Enter');
    await page.waitForSelector(drawn);
    expect(await focused(page)).toBe(expected);
    await page.close();
  });

  it('the log-in/register switch, both ways, and a field typed in when the sign-in screen redraws', async () => {
    const page = await openFreshTab(app);
    await page.goto(`${app.server.url}/index.html`);
    await page.waitForSelector('.auth-screen');
    await focusOn(page, '#toggle-auth-mode-btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('text=Create your account');
    expect(await focused(page)).toBe('#toggle-auth-mode-btn');
    await page.keyboard.press('Space');
    await page.waitForSelector('text=Sign in to continue tracking your business.');
    expect(await focused(page)).toBe('#toggle-auth-mode-btn');

    // Crossing the mobile width redraws the screen; the email field keeps the
    // focus and what was typed.
    await page.focus('#auth-email');
    await page.keyboard.type('owner@example.com');
    await resizeHandled(page, { width: 700, height: 800 });
    expect(await focused(page)).toBe('#auth-email');
    expect(await page.inputValue('#auth-email')).toBe('owner@example.com');
    // The caret stays after the text: typing goes on at its end.
    await page.keyboard.type('.uk');
    expect(await page.inputValue('#auth-email')).toBe('owner@example.com.uk');
    await page.close();
  });

  it('a word an input method is composing when the screen redraws is written once, where the caret was', async () => {
    const page = await openFreshTab(app);
    await page.goto(`${app.server.url}/index.html`);
    await page.waitForSelector('.auth-screen');
    await page.focus('#auth-email');
    await page.keyboard.type('ab');
    await page.$eval('#auth-email', (el) => (el.drawnBeforeWord = true));
    const ime = await page.context().newCDPSession(page);
    await ime.send('Input.imeSetComposition', { text: 'かな', selectionStart: 2, selectionEnd: 2 });
    // Crossing the mobile width asks for a redraw mid-word.
    await resizeHandled(page, { width: 700, height: 800 });
    await ime.send('Input.imeSetComposition', { text: 'かなe', selectionStart: 3, selectionEnd: 3 });
    await ime.send('Input.insertText', { text: '仮名' });
    await pageSettled(page);
    // Drawn again once the word was written, keeping the word.
    expect(await focused(page)).toBe('#auth-email');
    expect(await page.$eval('#auth-email', (el) => [el.drawnBeforeWord, el.value])).toEqual([undefined, 'ab仮名']);
    await page.close();
  });

  it('"Add transaction" pressed with Enter keeps the focus through the busy panel and the reload', async () => {
    const { page, userId } = await openWithLedger('add', 'transactions');
    await page.fill('#amount', '7.25');
    await focusOn(page, '.add-transaction-btn');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelectorAll('.transaction-card').length === 3);
    await idle(page);
    expect(await focused(page)).toBe('button.primary-btn.add-transaction-btn');
    expect(queryDatabase('select count(*)::int as n from public.transactions where user_id = $1', [userId])).toEqual([
      { n: 3 },
    ]);
    await page.close();
  });
});

/**
 * The controls the key moves the focus through from the focus now, until it
 * has been on `count` of them; a date field's parts are one control.
 */
async function tabWalk(page, count, key = 'Tab') {
  const seen = [];
  let last = await page.evaluate(() => document.activeElement?.id);
  for (let presses = 0; seen.length < count && presses < 3 * count; presses += 1) {
    await page.keyboard.press(key);
    const now = await page.evaluate(() => {
      const el = document.activeElement;
      return { id: el?.id || el?.className || 'nothing', inDialog: Boolean(el?.closest('[aria-modal="true"]')) };
    });
    if (now.id !== last) seen.push(now);
    last = now.id;
  }
  return seen;
}

const ids = (walk) => walk.map(({ id }) => id);

describe('the edit dialog holds the keyboard', () => {
  const STOPS = ['edit-type', 'edit-amount', 'edit-category', 'edit-note', 'edit-date', 'cancel-edit', 'save-edit'];

  it('takes the focus on opening, keeps Tab and Shift+Tab inside, and gives the focus back to its edit button', async () => {
    const { page } = await openWithLedger('edit-keys', 'transactions');
    const opener = await page.$eval('.edit-btn', (button) => button.dataset.id);
    await focusOn(page, `.edit-btn[data-id="${opener}"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card');
    expect(await focused(page)).toBe('#edit-type');

    // From the first field round the dialog twice: the close button, then the
    // rest in order, never the page behind it.
    const forward = await tabWalk(page, 2 * (STOPS.length + 1));
    expect(forward.every(({ inDialog }) => inDialog)).toBe(true);
    const round = [...STOPS.slice(1), 'close-edit-modal-btn', STOPS[0]];
    expect(ids(forward)).toEqual([...round, ...round]);
    const backward = await tabWalk(page, STOPS.length + 1, 'Shift+Tab');
    expect(ids(backward)).toEqual(['close-edit-modal-btn', ...STOPS.slice().reverse()]);

    // Enter on a sidebar button behind it cannot be reached; Cancel by keyboard closes it.
    await focusOn(page, '#cancel-edit');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card', { state: 'detached' });
    expect(await focused(page)).toBe(`button.icon-action-btn.edit-btn[id=${opener}]`);
    await page.close();
  });

  it('keeps the field and its caret over a redraw while open, and returns to the opener after a save', async () => {
    const { page, userId } = await openWithLedger('edit-redraw', 'transactions');
    await page.focus('.edit-btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card');
    await page.focus('#edit-note');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowLeft');
    // A reload of the account's data (a token refresh does one) draws the page again.
    await callInPage(page, '/ui/accounts/load-app-data.js', 'loadAppData');
    await idle(page);
    const note = await page.$eval('#edit-note', (el) => [document.activeElement === el, el.selectionStart, el.value.length]);
    expect(note).toEqual([true, note[2] - 1, note[2]]);
    // Across the mobile width too.
    await resizeHandled(page, { width: 700, height: 800 });
    expect(await focused(page)).toBe('#edit-note');

    await page.keyboard.type(' checked');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card', { state: 'detached' });
    await idle(page);
    // Awaited, not read once: a CI-like run once read "nothing" here, a case not reproduced since.
    await expect
      .poll(() => focused(page), { timeout: 15000 })
      .toMatch(/^button\.icon-action-btn\.edit-btn\[id=\d+\]$/);
    const notes = queryDatabase('select note from public.transactions where user_id = $1 order by id', [userId]);
    expect(notes.map(({ note: text }) => text)).toContain('Market sal checkede');
    await page.close();
  });

  it('Escape closes it as Cancel does, sending nothing, with the focus back on its edit button', async () => {
    const { page, userId } = await openWithLedger('edit-escape', 'transactions');
    const stored = () =>
      queryDatabase('select note, amount::text from public.transactions where user_id = $1 order by id', [userId]);
    const before = stored();
    const opener = await page.$eval('.edit-btn', (button) => button.dataset.id);
    await focusOn(page, `.edit-btn[data-id="${opener}"]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card');
    await page.focus('#edit-note');
    await page.keyboard.type(' typed');
    // The Escape that ends an input method's word drops the word, not the dialog.
    expect(await pressComposingEscape(page)).toBe(false);
    expect(await page.$('.edit-modal-card')).not.toBeNull();

    await page.keyboard.press('Escape');
    await page.waitForSelector('.edit-modal-card', { state: 'detached' });
    expect(await focused(page)).toBe(`button.icon-action-btn.edit-btn[id=${opener}]`);
    expect((await appStateOf(page)).editDialogOpen).toBe(false);
    expect(stored()).toEqual(before);
    // Opened again, it shows the stored transaction, as after Cancel.
    await page.keyboard.press('Enter');
    await page.waitForSelector('.edit-modal-card');
    expect(before.map(({ note }) => note)).toContain(await page.$eval('#edit-note', (el) => el.value));
    await page.close();
  });
});

describe('the receipt review holds the keyboard', () => {
  const STOPS = ['receipt-amount', 'receipt-category', 'receipt-note', 'receipt-date', 'cancel-receipt-btn', 'add-receipt-btn'];

  /** Chooses a receipt, starts its scan with Enter on "Scan receipt" and waits for the review. */
  async function scanWithEnter(page) {
    await page.setInputFiles('#receipt-gallery-file', {
      name: 'receipt.png',
      mimeType: 'image/png',
      buffer: await drawReceiptPng(page),
    });
    await page.waitForSelector('.selected-file-chip');
    await focusOn(page, '#scan-receipt-btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.receipt-review-modal', { timeout: 90000 });
  }

  it('opens on its first field after a scan started with Enter, keeps Tab inside, and gives the focus back to "Scan receipt"', async () => {
    const { page } = await openWithLedger('review-keys', 'transactions');
    await scanWithEnter(page);
    expect(await focused(page)).toBe('#receipt-amount');

    const round = [...STOPS.slice(1), 'close-modal-btn', STOPS[0]];
    const forward = await tabWalk(page, 2 * round.length);
    expect(ids(forward)).toEqual([...round, ...round]);
    expect(forward.every(({ inDialog }) => inDialog)).toBe(true);
    expect(ids(await tabWalk(page, 2, 'Shift+Tab'))).toEqual(['close-modal-btn', 'add-receipt-btn']);

    await page.keyboard.press('Shift+Tab');
    expect(await focused(page)).toBe('#cancel-receipt-btn');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.receipt-review-modal', { state: 'detached' });
    expect(await focused(page)).toBe('#scan-receipt-btn');
    expect((await appStateOf(page)).receiptReviewOpen).toBe(false);
    await page.close();
  }, 120000);

  it('Escape closes it as Cancel does, adding nothing, with the focus back on "Scan receipt"', async () => {
    const { page, userId } = await openWithLedger('review-escape', 'transactions');
    await scanWithEnter(page);
    expect(await focused(page)).toBe('#receipt-amount');
    expect(await pressComposingEscape(page)).toBe(false);
    expect(await page.$('.receipt-review-modal')).not.toBeNull();

    await page.keyboard.press('Escape');
    await page.waitForSelector('.receipt-review-modal', { state: 'detached' });
    expect(await focused(page)).toBe('#scan-receipt-btn');
    expect((await appStateOf(page)).receiptReviewOpen).toBe(false);
    const rows = queryDatabase('select count(*)::int as n from public.transactions where user_id = $1', [userId]);
    expect(rows).toEqual([{ n: LEDGER.length }]);
    await page.close();
  }, 120000);
});
