import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { openSignedInPage } from './support/signed-in-page.js';
import { pixelsContrastingBy } from './support/contrast.js';
import { NOW, SCREENSHOTS, useTheme, goToTab } from './support/screens.js';

// The keyboard's place shows on every kind of control in both themes: the
// pixels a focus indicator changes stand out at 3:1 or more against what was
// drawn there before, over at least a line all round the control. The rings
// of the fields were 1.11:1 (dark) and 1.19:1 (light), and "Choose file",
// whose input is hidden behind its label, showed none.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
let scratch;
beforeAll(async () => {
  scratch = await app.browser.newPage();
  await mkdir(path.join(SCREENSHOTS, 'focus'), { recursive: true });
});

// The control that takes the focus, and the one that shows it.
const CONTROLS = [
  ['a text field', '#note', '#note'],
  ['a select', '#category', '#category'],
  ['a button', '.filter-btn[data-filter="income"]', '.filter-btn[data-filter="income"]'],
  ['"Choose file"', '#receipt-gallery-file', 'label[for="receipt-gallery-file"]'],
];
// Room around the control for a ring drawn outside it.
const MARGIN = 8;

describe.each(['dark', 'light'])('focus in the %s theme', (theme) => {
  let page;
  beforeAll(async () => {
    ({ page } = await openSignedInPage(app, { label: `focus-${theme}`, tab: 'transactions' }));
    await page.clock.setFixedTime(NOW);
    await page.setViewportSize({ width: 1280, height: 900 });
    await goToTab(page, 'transactions');
    await useTheme(page, theme);
  });
  afterAll(() => page.close());

  it.each(CONTROLS)('%s shows a ring of 3:1 against its surroundings', async (name, control, shown) => {
    await page.$eval(control, (el) => el.scrollIntoView({ block: 'center' }));
    const box = await page.$eval(shown, (el) => el.getBoundingClientRect().toJSON());
    const clip = {
      x: box.x - MARGIN,
      y: box.y - MARGIN,
      width: box.width + 2 * MARGIN,
      height: box.height + 2 * MARGIN,
    };
    const shot = () => page.screenshot({ clip, animations: 'disabled', caret: 'hide' });
    await page.evaluate(() => document.activeElement?.blur());
    const before = await shot();
    // Reached by the keyboard, as a person using it would: from the stop before it.
    await page.focus(control);
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    expect(await page.$eval(control, (el) => el === document.activeElement)).toBe(true);
    const after = await shot();
    await page.screenshot({ path: path.join(SCREENSHOTS, 'focus', `${theme}-${name.replace(/\W+/g, '-')}.png`), clip });
    const perimeter = 2 * (box.width + box.height);
    expect(await pixelsContrastingBy(scratch, before, after, 3)).toBeGreaterThanOrEqual(perimeter);
  });
});
