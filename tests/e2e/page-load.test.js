import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { startStaticServer } from './support/static-server.js';
import { DIST, builtIndexHtml } from './support/dist.js';
import { pageSettled, resizeHandled } from './support/app-page.js';

function listFiles(dir, prefix = '') {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? listFiles(path.join(dir, entry.name), `${prefix}${entry.name}/`) : [`${prefix}${entry.name}`],
  );
}

describe('the built page', () => {
  let browser;
  let server;

  beforeAll(async () => {
    server = await startStaticServer(DIST, {
      extraPages: { '/no-container.html': builtIndexHtml().replace('<div id="app"></div>', '') },
    });
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  it('dist holds exactly the three served files', () => {
    expect(listFiles(DIST).sort()).toEqual(['assets/index-U9HKmi3O.css', 'assets/index-mCq3Seuf.js', 'index.html']);
  });

  it('the document is the page skeleton and nothing else', () => {
    const html = builtIndexHtml();
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/i);
    const head = html.slice(html.indexOf('<head>'), html.indexOf('</head>'));
    const tags = [...head.matchAll(/<(meta|title|script|link)\b[^>]*>/g)].map((m) => m[0]);
    expect(tags).toEqual([
      '<meta charset="UTF-8" />',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      '<title>',
      '<script type="module" crossorigin src="/assets/index-mCq3Seuf.js">',
      '<link rel="stylesheet" crossorigin href="/assets/index-U9HKmi3O.css">',
    ]);
    expect(html).toContain('<title>Tallyvane</title>');
    const body = html.slice(html.indexOf('<body>') + 6, html.indexOf('</body>')).trim();
    expect(body).toBe('<div id="app"></div>');
  });

  it('loads with an empty container until the first sign-in decision', async () => {
    const page = await browser.newPage();
    // A stored session about to expire makes the client refresh it before any
    // decision; holding that request holds the decision.
    let releaseRefresh;
    let refreshArrived;
    const refreshHeld = new Promise((resolve) => (releaseRefresh = resolve));
    const refreshAsked = new Promise((resolve) => (refreshArrived = resolve));
    await page.route('**/auth/v1/token?grant_type=refresh_token', async (route) => {
      refreshArrived();
      await refreshHeld;
      await route.fulfill({
        status: 400,
        headers: { 'content-type': 'application/json', 'access-control-allow-origin': '*' },
        body: '{"code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"}',
      });
    });
    await page.addInitScript(() => {
      const expiresAt = Math.floor(Date.now() / 1000) + 30;
      const session = {
        access_token: 'a',
        refresh_token: 'r',
        token_type: 'bearer',
        expires_in: 3600,
        expires_at: expiresAt,
        user: { id: 'u' },
      };
      localStorage.setItem('sb-127-auth-token', JSON.stringify(session));
    });
    await page.goto(`${server.url}/index.html`);
    await page.waitForLoadState('load');
    expect(await page.title()).toBe('Tallyvane');
    // Start-up now waits on the refresh: whatever it draws before the decision is drawn.
    await refreshAsked;
    await pageSettled(page);
    expect(await page.$eval('#app', (el) => el.innerHTML)).toBe('');
    expect(page.pageErrors).toEqual([]);
    // Crossing the mobile width meanwhile draws the session-check panel.
    await page.setViewportSize({ width: 700, height: 800 });
    await expect
      .poll(() => page.$eval('#app', (el) => el.innerText.trim()))
      .toBe('Loading...\n\nChecking your session');
    // The refused refresh signs out: the sign-in screen is the first decision.
    releaseRefresh();
    await page.waitForSelector('.auth-screen');
    await page.close();
  });

  it('a page without the container reports "App container not found" and stays blank', async () => {
    const page = await browser.newPage();
    await page.goto(`${server.url}/no-container.html`);
    await page.waitForLoadState('load');
    await expect.poll(() => page.pageErrors.map((e) => e.message)).toEqual(['App container not found']);
    expect((await page.$eval('body', (el) => el.innerText)).trim()).toBe('');
    // A resize across the mobile width draws nothing: no listener was registered.
    await resizeHandled(page, { width: 600, height: 800 });
    expect((await page.$eval('body', (el) => el.innerHTML)).trim()).toBe('');
    await page.close();
  });
});
