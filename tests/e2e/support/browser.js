import { chromium } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';

const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';

// Without the background-networking flags Chromium keeps dialing out into a
// closed network.
const FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Keeps in page.openRequests a promise per request not yet answered, settled when it is. */
function trackOpenRequests(page) {
  const open = new Map();
  page.openRequests = open;
  page.on('request', (request) => {
    let settle;
    const done = new Promise((resolve) => (settle = resolve));
    open.set(request, { done, settle });
  });
  const finished = (request) => {
    open.get(request)?.settle();
    open.delete(request);
  };
  page.on('requestfinished', finished);
  page.on('requestfailed', finished);
}

/**
 * Launches headless Chromium on a fresh profile; close() removes the profile.
 * `options` are the context's own beyond the defaults, such as `timezoneId`.
 */
export async function launchBrowser(options = {}) {
  const profile = await mkdtemp(path.join(os.tmpdir(), 'tallyvane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: FLAGS,
    viewport: { width: 1200, height: 800 },
    ...options,
  });
  return {
    context,
    async newPage() {
      const page = await context.newPage();
      // Given as text: vitest rewrites import() inside test functions, and
      // page.evaluate runs those functions' text in the page.
      await page.addInitScript('window.importModule = (path) => import(path);');
      page.consoleMessages = [];
      page.pageErrors = [];
      page.on('console', (msg) => page.consoleMessages.push(msg));
      page.on('pageerror', (err) => page.pageErrors.push(err));
      trackOpenRequests(page);
      return page;
    },
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
