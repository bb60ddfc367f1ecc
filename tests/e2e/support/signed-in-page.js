import { expect } from 'vitest';
import { uniqueEmail, PASSWORD } from './accounts.js';

/**
 * A new tab of the browser's one profile that starts signed out (its first
 * load clears the shared storage; a reload of the tab keeps its session).
 * Dialogs are accepted and recorded in page.dialogs.
 */
export async function openFreshTab(app) {
  const page = await app.browser.newPage();
  await page.addInitScript(() => {
    if (sessionStorage.getItem('tab-started')) return;
    sessionStorage.setItem('tab-started', '1');
    localStorage.clear();
  });
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.accept();
  });
  return page;
}

/** Registers through the sign-in screen, from whichever mode it shows, and waits for the loaded shell. */
export async function registerThroughScreen(page, email) {
  if ((await page.textContent('.auth-submit-btn')) !== 'Create account') await page.click('#toggle-auth-mode-btn');
  await page.fill('#auth-email', email);
  await page.fill('#auth-password', PASSWORD);
  await page.click('.auth-submit-btn');
  await page.waitForSelector('.app-shell .sidebar');
  // Pages draw panels of their own; the busy panel is the one headed "Loading...".
  await page.waitForFunction(() => !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading'));
  return (await appStateOf(page)).currentUserId;
}

/** Opens the app on a fresh account registered through the sign-in screen and waits for the shell. */
export async function openSignedInPage(app, { label = 'owner', tab = 'dashboard' } = {}) {
  const page = await openFreshTab(app);
  await page.goto(`${app.server.url}/index.html`);
  await page.waitForSelector('.auth-screen');
  const email = uniqueEmail(label);
  const userId = await registerThroughScreen(page, email);
  if (tab !== 'dashboard') await page.click(`.nav-item[data-tab="${tab}"]`);
  return { page, email, userId };
}

/** The page's AppState, as a plain copy. */
export const appStateOf = (page) =>
  page.evaluate(async () => {
    const { AppState } = await window.importModule('/ui/frame/state.js');
    return JSON.parse(JSON.stringify({ ...AppState, categoryMemory: [...AppState.categoryMemory] }));
  });

/** Waits for the write a click started to end: its busy page and the reload after it. */
export const writeEnded = (page) => expect.poll(async () => (await appStateOf(page)).dataBusy).toBe(false);
