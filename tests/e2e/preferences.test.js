import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { startStaticServer } from './support/static-server.js';
import { DIST } from './support/dist.js';

// Without a stored session the first decision is the sign-in screen, drawn
// with the theme class.
async function drawFirstScreen(page) {
  await page.waitForSelector('.auth-screen');
}

const bodyClass = (page) => page.$eval('body', (el) => el.className);

describe('preferences in the built page', () => {
  let browser;
  let server;

  beforeAll(async () => {
    server = await startStaticServer(DIST);
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it.each([
    ['light', 'theme-light'],
    ['Light', 'theme-dark'],
    ['dark', 'theme-dark'],
    ['', 'theme-dark'],
  ])('a stored theme %j gives %s after a reload', async (stored, expected) => {
    const page = await browser.newPage();
    await page.goto(`${server.url}/index.html`);
    await page.evaluate((value) => localStorage.setItem('quillfern-theme', value), stored);
    await page.reload();
    await drawFirstScreen(page);
    expect(await bodyClass(page)).toBe(expected);
    expect(page.pageErrors).toEqual([]);
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  it.each([
    [
      'access to localStorage throws',
      `Object.defineProperty(window, 'localStorage', { get() { throw new DOMException('denied', 'SecurityError'); } });`,
    ],
    [
      'every storage call throws',
      `for (const m of ['getItem', 'setItem', 'removeItem']) Storage.prototype[m] = () => { throw new DOMException('denied', 'SecurityError'); };`,
    ],
  ])('when %s the app still starts, with the dark theme', async (_case, breakStorage) => {
    const page = await browser.newPage();
    await page.addInitScript(breakStorage);
    await page.goto(`${server.url}/index.html`);
    await page.waitForLoadState('load');
    await drawFirstScreen(page);
    expect(await bodyClass(page)).toBe('theme-dark');
    expect(page.pageErrors).toEqual([]);
    await page.close();
  });
});
