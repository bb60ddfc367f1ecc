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

/** Opens the app on a fresh account registered through the sign-in screen and waits for the shell. */
export async function openSignedInPage(app, { label = 'owner', tab = 'dashboard' } = {}) {
  const page = await openFreshTab(app);
  await page.goto(`${app.server.url}/index.html`);
  await page.waitForSelector('.auth-screen');
  const email = uniqueEmail(label);
  await page.click('#toggle-auth-mode-btn');
  await page.fill('#auth-email', email);
  await page.fill('#auth-password', PASSWORD);
  await page.click('.auth-submit-btn');
  await page.waitForSelector('.app-shell .sidebar');
  await page.waitForFunction(() => !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading'));
  if (tab !== 'dashboard') await page.click(`.nav-item[data-tab="${tab}"]`);
  const userId = await page.evaluate(
    async () => (await window.importModule('/ui/frame/state.js')).AppState.currentUserId,
  );
  return { page, email, userId };
}

/** The page's AppState, as a plain copy. */
export const appStateOf = (page) =>
  page.evaluate(async () => {
    const { AppState } = await window.importModule('/ui/frame/state.js');
    return JSON.parse(JSON.stringify({ ...AppState, categoryMemory: [...AppState.categoryMemory] }));
  });
