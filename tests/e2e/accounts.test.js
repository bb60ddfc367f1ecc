import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { uniqueEmail, PASSWORD } from './support/accounts.js';
import { readRecoveryLinks } from './support/database.js';
import { openFreshTab } from './support/signed-in-page.js';
import { analyticsUploaded } from './support/app-page.js';

// A person's path through sign-in against the local backend. The app runs
// from its source modules, so a step that has no button yet (sign-out) can
// call the same module instance the page uses.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

async function openApp({ waitFor = '.auth-screen' } = {}) {
  const page = await openFreshTab(app);
  page.sent = [];
  page.on('request', (r) => page.sent.push({ method: r.method(), url: r.url(), body: r.postData() ?? '' }));
  await page.goto(`${app.server.url}/index.html`);
  if (waitFor) await page.waitForSelector(waitFor);
  return page;
}

const errorBox = (page) => page.$eval('.auth-error', (el) => el.textContent);
const shownTab = (page) => page.$eval('.nav-item.active', (el) => el.dataset.tab);
const authCalls = (page) =>
  page.sent.filter((r) => r.url.includes('/auth/v1/')).map((r) => `${r.method} ${new URL(r.url).pathname}`);

async function submitForm(page, email, password) {
  await page.fill('#auth-email', email);
  if (password !== undefined) await page.fill('#auth-password', password);
  await page.click('.auth-submit-btn');
}

async function waitForShell(page) {
  await page.waitForSelector('.app-shell .sidebar');
  // Pages draw panels of their own; the busy panel is the one headed "Loading...".
  await page.waitForFunction(() => !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading'));
}

async function registerThroughScreen(page, email, password = PASSWORD) {
  await page.click('#toggle-auth-mode-btn');
  await submitForm(page, email, password);
}

const logOutInPage = (page) =>
  page.evaluate(async () => (await window.importModule('/ui/accounts/session.js')).logOut());

describe('a person signs up, out, in, and comes back', () => {
  it('register → shell; sign out → sign-in screen; sign in → last view; reload → restored', async () => {
    const page = await openApp();
    const email = uniqueEmail('path');
    await registerThroughScreen(page, email);
    await waitForShell(page);
    expect(await shownTab(page)).toBe('dashboard');

    await page.click('.nav-item[data-tab="settings"]');
    await logOutInPage(page);
    await page.waitForSelector('.auth-screen');
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('sb-')))).toEqual([]);

    // Registration left the screen in register mode; go back to log in.
    await page.click('#toggle-auth-mode-btn');
    expect(await page.$eval('#auth-email', (el) => el.value)).toBe(email);
    await submitForm(page, email, PASSWORD);
    await waitForShell(page);
    expect(await shownTab(page)).toBe('settings');

    page.sent.length = 0;
    await page.reload();
    await waitForShell(page);
    expect(await page.$('.auth-screen')).toBeNull();
    expect(authCalls(page)).not.toContain('POST /auth/v1/token');
    await page.close();
  });
});

describe('the error box', () => {
  let existing;
  beforeAll(async () => {
    existing = uniqueEmail('existing');
    const page = await openApp();
    await registerThroughScreen(page, existing);
    await waitForShell(page);
    await logOutInPage(page);
    await page.close();
  });

  it.each([
    ['a wrong password', 'login', () => existing, 'not-the-password', 'Invalid login credentials'],
    ['an unknown e-mail', 'login', () => uniqueEmail('nobody'), PASSWORD, 'Invalid login credentials'],
    // Six code units for the browser's minimum, three characters for the backend's.
    ['a weak password', 'register', () => uniqueEmail('weak'), '\u{1F600}\u{1F600}\u{1F600}', /password/i],
    ['a duplicate registration', 'register', () => existing, PASSWORD, 'User already registered'],
    ['a password of blanks', 'login', () => existing, '     ', 'Enter email and password'],
  ])('%s shows its message and keeps the typed e-mail', async (_name, mode, emailOf, password, message) => {
    const page = await openApp();
    if (mode === 'register') await page.click('#toggle-auth-mode-btn');
    const email = emailOf();
    page.sent.length = 0;
    await submitForm(page, email, password);
    await page.waitForSelector('.auth-error');
    const shown = await errorBox(page);
    if (message instanceof RegExp) expect(shown).toMatch(message);
    else expect(shown).toBe(message);
    expect(await page.$eval('#auth-email', (el) => el.value)).toBe(email);
    expect(authCalls(page).length).toBeLessThanOrEqual(1);
    await page.close();
  });

  it('empty fields are stopped by the form check before any request', async () => {
    const page = await openApp();
    await page.evaluate(() => {
      window.refusedFields = [];
      document.addEventListener('invalid', (event) => window.refusedFields.push(event.target.id), true);
    });
    page.sent.length = 0;
    await page.click('.auth-submit-btn');
    expect(await page.evaluate(() => window.refusedFields)).toContain('auth-email');
    expect(await page.$('.auth-screen')).not.toBeNull();
    // A request of the refused click would have gone before the next submission's.
    const signIn = page.waitForRequest('**/auth/v1/token?grant_type=password');
    await submitForm(page, existing, PASSWORD);
    await signIn;
    expect(authCalls(page)).toEqual(['POST /auth/v1/token']);
    await page.close();
  });

  it('while a sign-in request runs the session-check panel shows; a backend that is down gives a retryable error', async () => {
    const page = await openApp();
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route('**/auth/v1/token?grant_type=password', async (route) => {
      await held;
      await route.abort('connectionrefused');
    });
    await page.fill('#auth-email', existing);
    await page.fill('#auth-password', PASSWORD);
    await page.click('.auth-submit-btn');
    await page.waitForSelector('main > .panel');
    expect(await page.$eval('main > .panel p', (el) => el.textContent)).toBe('Checking your session');
    release();
    await page.waitForSelector('.auth-error');
    // The retryable error carries the browser's own text for a refused connection.
    expect(await errorBox(page)).toBe('Failed to fetch');
    expect(await page.$eval('#auth-email', (el) => el.value)).toBe(existing);
    await page.close();
  });
});

describe('password reset', () => {
  it('the mail request succeeds and the recovery link signs the page in with PASSWORD_RECOVERY', async () => {
    const email = uniqueEmail('reset');
    let page = await openApp();
    await registerThroughScreen(page, email);
    await waitForShell(page);
    await logOutInPage(page);
    await page.close();

    page = await openApp();
    await page.click('#forgot-password-btn');
    await submitForm(page, email);
    await expect.poll(() => page.dialogs).toEqual(['Password reset email sent']);
    await page.waitForSelector('#forgot-password-btn');
    expect(await page.$eval('#auth-email', (el) => el.value)).toBe(email);
    await page.close();

    const [link] = await readRecoveryLinks(email);
    expect(link).toBeTruthy();
    page = await app.browser.newPage();
    await page.addInitScript(() => {
      window.__authEvents = [];
      window.addEventListener('DOMContentLoaded', async () => {
        const { backendClient } = await window.importModule('/ui/frame/backend-client.js');
        backendClient.auth.onAuthStateChange((event) => window.__authEvents.push(event));
      });
    });
    // The link opens at the backend, which sends the browser on to redirect_to with the
    // session, but only on its site's own origin: in use the app is served there, so here
    // the redirect is taken on to this test's server with its address and fragment.
    const site = new URL(process.env.TALLYVANE_BACKEND_SITE_URL ?? 'http://127.0.0.1:4173/');
    const opened = new URL(link);
    opened.searchParams.set('redirect_to', `${site.origin}/`);
    const verified = await fetch(opened, { redirect: 'manual' });
    expect(verified.status).toBe(303);
    const sent = new URL(verified.headers.get('location'));
    expect(sent.origin).toBe(site.origin);
    await page.goto(`${app.server.url}${sent.pathname}${sent.search}${sent.hash}`);
    await waitForShell(page);
    await expect.poll(() => page.evaluate(() => window.__authEvents)).toContain('PASSWORD_RECOVERY');
    expect(new URL(page.url()).hash).toBe('');
    await page.close();
  });
});

describe('the password stays out of sight', () => {
  it('is never in storage, the console, the address or analytics', async () => {
    const secret = `Zq-${Date.now()}-unique-secret`;
    const page = await openApp();
    const consoleText = [];
    page.on('console', (msg) => consoleText.push(msg.text()));
    await registerThroughScreen(page, uniqueEmail('secret'), secret);
    await waitForShell(page);
    // Every queued event uploaded, the uploads answered.
    await analyticsUploaded(page);
    const storage = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    expect(storage).not.toContain(secret);
    expect(consoleText.join('\n')).not.toContain(secret);
    expect(page.url()).not.toContain(secret);
    const analyticsBodies = page.sent.filter((r) => r.url.includes('app_analytics_events')).map((r) => r.body);
    expect(analyticsBodies.length).toBeGreaterThan(0);
    expect(analyticsBodies.join('\n')).not.toContain(secret);
    expect(page.sent.filter((r) => r.body.includes(secret)).map((r) => new URL(r.url).pathname)).toEqual([
      '/auth/v1/signup',
    ]);
    await page.close();
  });
});
