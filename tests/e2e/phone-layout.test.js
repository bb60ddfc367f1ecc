import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, appStateOf } from './support/signed-in-page.js';
import { largestPixelChange } from './support/contrast.js';
import {
  NOW,
  SCREENSHOTS,
  storeLedger,
  useTheme,
  reloadData,
  goToTab,
  openReceiptReview,
  chooseFile,
} from './support/screens.js';

// Phones and narrow windows: a dialog's last buttons take the tap meant for
// them, nothing shows through a full-screen dialog, the largest amounts stay
// inside their cards, and the add form shows each control's whole value.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
let scratch;
beforeAll(async () => {
  scratch = await app.browser.newPage();
});

async function openWithLedger(label, { width, height }, ledger = undefined) {
  const { page, userId } = await openSignedInPage(app, { label });
  await page.clock.setFixedTime(NOW);
  storeLedger(userId, ledger);
  await page.setViewportSize({ width, height });
  await reloadData(page);
  return { page, userId };
}

/** Scrolls the button into view and answers whether a tap at its centre reaches it. */
function tapReaches(page, selector) {
  return page.evaluate((sel) => {
    const button = document.querySelector(sel);
    button.scrollIntoView({ block: 'nearest' });
    const box = button.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { text: button.textContent, reached: hit === button || button.contains(hit) };
  }, selector);
}

/** Taps the centre of the element as a finger would, at whatever lies there. */
async function tapCentre(page, selector) {
  const box = await page.$eval(selector, (el) => {
    el.scrollIntoView({ block: 'nearest' });
    const { left, top, width, height } = el.getBoundingClientRect();
    return { x: left + width / 2, y: top + height / 2 };
  });
  await page.mouse.click(box.x, box.y);
}

const DIALOGS = [
  {
    name: 'the edit dialog',
    button: '#save-edit',
    open: async (page) => {
      await page.click('.edit-btn');
      await page.waitForSelector('.edit-modal-card');
      await page.fill('#edit-note', 'Edited on a phone');
    },
    saved: async (page, userId) => {
      await page.waitForSelector('.edit-modal-card', { state: 'detached' });
      const notes = queryDatabase('select note from public.transactions where user_id = $1 order by id', [userId]);
      return notes.some(({ note }) => note === 'Edited on a phone');
    },
  },
  {
    name: 'the receipt review',
    button: '#add-receipt-btn',
    open: openReceiptReview,
    saved: async (page) => {
      await page.waitForFunction(() =>
        document.querySelector('.receipt-status')?.textContent.startsWith('Receipt added'),
      );
      return (await page.$('.receipt-review-modal')) === null;
    },
  },
];

describe.each([568, 640, 740])('on a phone 390 px wide and %i px high', (height) => {
  it.each(DIALOGS)('$name saves at a tap on its last button, and the tab stays', async (dialog) => {
    const { page, userId } = await openWithLedger(`tap-${height}`, { width: 390, height });
    await goToTab(page, 'transactions');
    await dialog.open(page);
    expect(await tapReaches(page, dialog.button)).toMatchObject({ reached: true });
    await tapCentre(page, dialog.button);
    expect(await dialog.saved(page, userId)).toBe(true);
    expect((await appStateOf(page)).currentTab).toBe('transactions');
    await page.close();
  });
});

describe('full-screen dialogs on a phone', () => {
  // With everything outside the dialog made invisible the dialog must look the
  // same: nothing beneath it, the navigation included, shows through.
  const HIDE_OUTSIDE = `body * { visibility: hidden !important; }
    .modal-backdrop, .modal-backdrop * { visibility: visible !important; }
    *, *::before, *::after { transition: none !important; caret-color: transparent !important; }`;

  it.each(['dark', 'light'].flatMap((theme) => DIALOGS.map((dialog) => ({ theme, name: dialog.name, dialog }))))(
    'in the $theme theme $name is opaque',
    async ({ theme, dialog }) => {
      const { page } = await openWithLedger(`opaque-${theme}`, { width: 390, height: 640 });
      await goToTab(page, 'transactions');
      await useTheme(page, theme);
      await dialog.open(page);
      await page.evaluate(() => document.activeElement?.blur());
      const clip = await page.$eval('.modal-card', (el) => el.getBoundingClientRect().toJSON());
      await page.screenshot({ path: path.join(SCREENSHOTS, `phone-${theme}-${dialog.name.replace(/ /g, '-')}.png`) });
      // The dialog's buttons are left out of both shots: their translucent
      // rounded corners are drawn a few levels apart as the layers change.
      await page.addStyleTag({
        content: '*, *::before, *::after { transition: none !important; } .modal-card button { opacity: 0; }',
      });
      const over = await page.screenshot({ clip });
      await page.addStyleTag({ content: HIDE_OUTSIDE });
      const alone = await page.screenshot({ clip });
      // Rounded corners may shift by a level as layers change; a page text
      // seen through a card that is 96% opaque changes pixels by eight or more.
      expect(await largestPixelChange(scratch, over, alone)).toBeLessThanOrEqual(3);
      await page.close();
    },
  );
});

describe('the chosen file on a phone', () => {
  it.each(['dark', 'light'])('in the %s theme the clear button stays a small square beside the name', async (theme) => {
    const { page } = await openWithLedger(`chip-${theme}`, { width: 390, height: 740 });
    await goToTab(page, 'transactions');
    await useTheme(page, theme);
    await chooseFile(page);
    const [chip, name, clear] = await page.$$eval(
      ['.selected-file-chip', '.selected-file-name', '#clear-receipt-file-btn'].join(', '),
      (els) => els.map((el) => el.getBoundingClientRect().toJSON()),
    );
    expect({ width: Math.round(clear.width), height: Math.round(clear.height) }).toEqual({ width: 34, height: 34 });
    expect(name.right).toBeLessThanOrEqual(clear.left);
    expect(clear.right).toBeLessThanOrEqual(chip.right);
    await page.close();
  });
});

// Every amount the app prints, with the card or panel it must stay inside.
const AMOUNTS = [
  '.transaction-amount',
  '.dashboard-balance',
  '.overview-metric strong',
  '.category-inline-pill strong',
  '.category-legend-total',
  '.chart-bar-value',
].join(', ');
// A value of the sideways-scrolling chart stays inside its own bar group instead.
const CARDS =
  '.chart-scroll-area.is-scrollable .chart-bar-group, .transaction-card, .dashboard-hero-card, .overview-metric, ' +
  '.category-inline-pill, .category-legend-row, .panel';

/** Amounts that run out of their card or are cut, and whether the page scrolls sideways. */
function overflowOf(page) {
  return page.evaluate(
    ([amounts, cards]) => {
      const outside = [...document.querySelectorAll(amounts)]
        .filter((el) => el.checkVisibility())
        .filter((el) => {
          const box = el.getBoundingClientRect();
          const card = el.parentElement.closest(cards).getBoundingClientRect();
          return box.left < card.left || box.right > card.right || el.scrollWidth > el.clientWidth + 1;
        })
        .map((el) => el.textContent);
      return { outside, sideways: document.documentElement.scrollWidth > document.documentElement.clientWidth };
    },
    [AMOUNTS, CARDS],
  );
}

// Every figure, the donut's total too: one line each, moved whole to a line of
// its own or made smaller, never broken between its digits.
const FIGURES = `${AMOUNTS}, .category-donut-summary strong`;

/** overflowOf, and the figures broken across lines. */
async function layoutOf(page) {
  return { ...(await overflowOf(page)), broken: await brokenTexts(page, FIGURES, { insideFigures: true }) };
}

describe.each([320, 360, 800, 1280])('the largest amounts at %i px', (width) => {
  it.each(['dark', 'light'])('stay whole inside their cards in the %s theme, and nothing scrolls sideways', async (theme) => {
    const { page } = await openWithLedger(`wide-${width}-${theme}`, { width, height: 700 });
    await useTheme(page, theme);
    const seen = {};
    seen.month = await layoutOf(page);
    await page.click('.period-btn[data-period="all"]');
    seen.allTime = await layoutOf(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, `amounts-${theme}-${width}-dashboard.png`), fullPage: true });
    await goToTab(page, 'transactions');
    seen.history = await layoutOf(page);
    await page.screenshot({ path: path.join(SCREENSHOTS, `amounts-${theme}-${width}.png`), fullPage: true });
    const fine = { outside: [], sideways: false, broken: [] };
    expect(seen).toEqual({ month: fine, allTime: fine, history: fine });
    // The history did print the largest amounts.
    expect(await page.$$eval('.transaction-amount', (els) => els.map((el) => el.textContent))).toEqual(
      expect.arrayContaining(['-£999,999,999,999.99', '+£999,999,999,999.99']),
    );
    await page.close();
  });
});

// Amounts and notes of every day: each figure whole on one line, each note
// broken only between its words, each filter button whole inside its panel.
const ORDINARY_LEDGER = [
  ['income', '24691.34', 'Sales', 'Invoice for the whole of the quarterly bookkeeping retainer', '2025-03-10'],
  ['expense', '987.65', 'Supplies', 'Screwfix | VAT 164.61', '2025-03-09'],
  ['income', '1234.56', 'Sales', 'Market sale', '2025-03-02'],
];

/**
 * Visible texts the layout breaks anywhere (the whole text is one unit), inside
 * a word (notes) or inside one of the figures it holds (a text of two figures
 * may break between them).
 */
function brokenTexts(page, selector, { insideWords = false, insideFigures = false }) {
  return page.evaluate(
    ([sel, unit]) => {
      const lines = (text, start, end) => {
        const range = document.createRange();
        range.setStart(text, start);
        range.setEnd(text, end);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      };
      const UNITS = { text: /^.*$/gs, words: /[^ ]+/g, figures: /[-+]?[£€$][\d,]+(?:\.\d+)?/g };
      const broken = (el) => {
        const text = el.firstChild;
        // An empty value (a bar of nothing) has no line to break.
        if (!text) return false;
        return [...text.data.matchAll(UNITS[unit])].some(
          (match) => match[0].length > 0 && lines(text, match.index, match.index + match[0].length) > 1,
        );
      };
      return [...document.querySelectorAll(sel)]
        .filter((el) => el.checkVisibility() && broken(el))
        .map((el) => el.textContent);
    },
    [selector, insideWords ? 'words' : insideFigures ? 'figures' : 'text'],
  );
}

describe.each([320, 390])('ordinary texts at %i px', (width) => {
  it('figures stay on one line, notes break between words, filter labels fit', async () => {
    const { page } = await openWithLedger(`ordinary-${width}`, { width, height: 740 }, ORDINARY_LEDGER);
    await page.click('.period-btn[data-period="all"]');
    const figures = await brokenTexts(page, '.overview-metric strong', { insideWords: false });
    await goToTab(page, 'transactions');
    const seen = {
      figures,
      amounts: await brokenTexts(page, '.transaction-amount', { insideWords: false }),
      notes: await brokenTexts(page, '.transaction-note', { insideWords: true }),
      filterLabels: await page.evaluate(() =>
        [...document.querySelectorAll('.filter-btn')]
          .filter((button) => {
            const panel = button.closest('.panel').getBoundingClientRect();
            return button.scrollWidth > button.clientWidth || button.getBoundingClientRect().right > panel.right;
          })
          .map((button) => button.textContent),
      ),
    };
    await page.screenshot({ path: path.join(SCREENSHOTS, `ordinary-${width}.png`), fullPage: true });
    expect(seen).toEqual({ figures: [], amounts: [], notes: [], filterLabels: [] });
    await page.close();
  });
});

// The add form's controls filled with their longest values.
const FORM_VALUES = [
  ['#type', 'select', 'expense'],
  ['#amount', 'fill', '999999999999.99'],
  ['#category', 'select', 'Maintenance'],
  ['#note', 'fill', 'Market sale'],
  ['#date', 'fill', '2025-12-15'],
];

/** Controls whose value is wider than the room the control gives it. */
function cutControls(page) {
  return page.$$eval('#transaction-form input, #transaction-form select', (controls) => {
    const canvas = document.createElement('canvas').getContext('2d');
    // Room taken beside the text by the select's arrow, the date's calendar button and the number's spinner.
    const beside = { SELECT: 20, date: 24, number: 16 };
    return controls
      .map((control) => {
        const style = getComputedStyle(control);
        canvas.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const text =
          control.tagName === 'SELECT'
            ? control.selectedOptions[0].textContent
            : control.type === 'date'
              ? new Date(`${control.value}T00:00:00Z`).toLocaleDateString(navigator.language, {
                  timeZone: 'UTC',
                  year: 'numeric',
                  month: '2-digit',
                  day: '2-digit',
                })
              : control.value;
        const room =
          control.clientWidth -
          parseFloat(style.paddingLeft) -
          parseFloat(style.paddingRight) -
          (beside[control.tagName] ?? beside[control.type] ?? 0);
        return {
          id: control.id,
          text,
          fits: canvas.measureText(text).width <= room && control.scrollWidth <= control.clientWidth,
        };
      })
      .filter(({ fits }) => !fits)
      .map(({ id, text }) => `${id}: ${text}`);
  });
}

describe('the add form', () => {
  it.each([901, 1100, 1101, 1280, 1400, 1700, 1701, 1920])(
    'at %i px shows every control’s whole value',
    async (width) => {
      const { page } = await openSignedInPage(app, { label: `form-${width}`, tab: 'transactions' });
      await page.setViewportSize({ width, height: 900 });
      for (const [selector, how, value] of FORM_VALUES) {
        if (how === 'select') await page.selectOption(selector, value);
        else await page.fill(selector, value);
      }
      if (width === 1100) await page.screenshot({ path: path.join(SCREENSHOTS, 'add-form-1100.png') });
      expect(await cutControls(page)).toEqual([]);
      await page.close();
    },
  );
});
