import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { pixelChange } from './support/contrast.js';

// The history's icons as Chromium draws them: each card's icon, cut out of
// the text colour by its image in the page's sprite, must look as the same
// image drawn inline in that colour would, at desktop and phone width, in
// both themes.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
let scratch;
beforeAll(async () => {
  scratch = await app.browser.newPage();
});

const LEDGER = [
  { id: 1, type: 'income', amount: 1250, category: 'Sales', note: 'Market sale', date: '2026-01-05' },
  { id: 2, type: 'expense', amount: 12.5, category: 'Food', note: 'Tesco', date: '2026-01-06' },
];

// Shown in a signed-in shell without a backend: the state is set as a load would set it.
async function openHistory({ width, theme }) {
  const page = await app.browser.newPage();
  await page.setViewportSize({ width, height: 900 });
  await page.goto(`${app.server.url}/index.html`);
  await page.waitForSelector('.auth-screen');
  await page.evaluate(
    async ({ ledger, theme }) => {
      const { AppState } = await window.importModule('/ui/frame/state.js');
      const { renderApp } = await window.importModule('/ui/frame/render.js');
      Object.assign(AppState, {
        authBusy: false,
        dataBusy: false,
        currentUserId: 'icon-user',
        currentTab: 'transactions',
        currentTheme: theme,
        loadedTransactions: ledger,
      });
      renderApp();
    },
    { ledger: LEDGER, theme },
  );
  await page.waitForSelector('.transactions-list .transaction-card');
  return page;
}

// Swaps each icon for an inline SVG of the image its classes name, in the
// icon's own colour and size, or puts the icons back.
const SWAP = `(() => {
  const images = new Map();
  for (const rule of [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules])) {
    const image = rule.style?.getPropertyValue('mask-image');
    const url = image && /^url\\("data:image\\/svg\\+xml,(.*)"\\)$/.exec(image);
    if (url) images.set(rule.selectorText.slice(1), decodeURIComponent(url[1]));
  }
  window.swapIcons = (inline) => {
    for (const icon of document.querySelectorAll('.transactions-list .history-icon')) {
      if (!inline) { icon.style.display = ''; icon.nextElementSibling?.remove(); continue; }
      const name = [...icon.classList].find((c) => images.has(c));
      const holder = document.createElement('div');
      holder.innerHTML = images.get(name);
      const svg = holder.firstElementChild;
      const { width, height, color } = getComputedStyle(icon);
      Object.assign(svg.style, { display: 'block', width, height, color });
      icon.after(svg);
      icon.style.display = 'none';
    }
  };
  return images.size;
})()`;

describe('history icons', () => {
  it.each([
    [1280, 'dark'],
    [1280, 'light'],
    [390, 'dark'],
    [390, 'light'],
  ])('at %i px in the %s theme each icon looks as its image drawn inline', async (width, theme) => {
    const page = await openHistory({ width, theme });
    try {
      expect(await page.evaluate(SWAP)).toBe(4);
      const icons = await page.$$('.transactions-list .history-icon');
      // An income's and an expense's type icon, and each card's two buttons.
      expect(icons).toHaveLength(6);
      for (const icon of icons) {
        await icon.scrollIntoViewIfNeeded();
        const box = await icon.boundingBox();
        const clip = { x: box.x - 2, y: box.y - 2, width: box.width + 4, height: box.height + 4 };
        const masked = await page.screenshot({ clip, animations: 'disabled' });
        await page.evaluate(() => window.swapIcons(true));
        const inline = await page.screenshot({ clip, animations: 'disabled' });
        await page.evaluate(() => window.swapIcons(false));
        await icon.evaluate((element) => (element.style.visibility = 'hidden'));
        const empty = await page.screenshot({ clip, animations: 'disabled' });
        await icon.evaluate((element) => (element.style.visibility = ''));

        // Something is drawn, and it is the inline drawing: edges may differ
        // by antialiasing only, far less than the icon itself.
        const drawn = await pixelChange(scratch, masked, empty);
        const off = await pixelChange(scratch, masked, inline);
        expect(drawn.total).toBeGreaterThan(0);
        expect(off.total * 10).toBeLessThan(drawn.total);
      }
    } finally {
      await page.close();
    }
  });
});
