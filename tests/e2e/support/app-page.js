import { PASSWORD } from './accounts.js';
import { appStateOf } from './signed-in-page.js';

/** Calls an exported function of one of the page's own modules and answers its result. */
export function callInPage(page, modulePath, name, ...args) {
  return page.evaluate(
    async ([path, fn, callArgs]) => (await window.importModule(path))[fn](...callArgs),
    [modulePath, name, args],
  );
}

/** Starts the call without waiting for it, as an event handler of the app would. */
export function startInPage(page, modulePath, name) {
  return page.evaluate(
    async ([path, fn]) => {
      (await window.importModule(path))[fn]();
    },
    [modulePath, name],
  );
}

export const logOutInPage = (page) => callInPage(page, '/ui/accounts/session.js', 'logOut');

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

export const storedPreferences = (page) =>
  page.evaluate(() => ({
    businessName: localStorage.getItem('quillfern-business-name'),
    currency: localStorage.getItem('quillfern-currency'),
    theme: localStorage.getItem('quillfern-theme'),
  }));
