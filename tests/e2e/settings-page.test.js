import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { SCREENSHOTS } from './support/screens.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, appStateOf } from './support/signed-in-page.js';
import { storedPreferences, networkSettled, pageSettled, analyticsUploaded, startInPage } from './support/app-page.js';
import { holdAnswers, readsOfUser } from './support/held-answers.js';

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const PICKED_PATH = '/home/zoë/Documents/ledger 2026.csv';

/**
 * A stand-in for the host's bridge, injected before the page's scripts. It
 * records every call (raw payloads as their bytes) and the media type of
 * every object URL; the dialog answers `window.bridgeAnswers.path`, and the
 * write is refused with the text `window.bridgeAnswers.refuseWrite` when set.
 */
function installBridgeDouble(pickedPath) {
  window.bridgeCalls = [];
  window.objectUrlTypes = [];
  window.bridgeAnswers = { path: pickedPath, refuseWrite: false };
  const createObjectURL = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (blob) => {
    window.objectUrlTypes.push(blob.type);
    return createObjectURL(blob);
  };
  const isRaw = (value) => value instanceof ArrayBuffer || ArrayBuffer.isView(value);
  window.__HOST_BRIDGE__ = {
    async invoke(command, args, options) {
      window.bridgeCalls.push({
        command,
        args: isRaw(args)
          ? { bytes: [...new Uint8Array(args.buffer ?? args, args.byteOffset ?? 0, args.byteLength)] }
          : args,
        optionsFrozen: Object.isFrozen(args?.options),
        options: options ?? null,
      });
      if (command === 'dialog|pick_save_path') return window.bridgeAnswers.path;
      if (window.bridgeAnswers.refuseWrite) throw window.bridgeAnswers.refuseWrite;
      return null;
    },
  };
}

// The page's clock during an export; the file is named after its UTC day.
const EXPORT_TIME = '2026-03-04T23:59:30Z';
const EXPORT_FILE_NAME = 'tallyvane-transactions-2026-03-04.csv';
const bridgeCalls = (page) => page.evaluate(() => window.bridgeCalls);
const profileRow = (userId) =>
  queryDatabase('select business_name, currency from public.profiles where id = $1', [userId]);

function giveTransaction(userId, [type, amount, category, note, date]) {
  const sql =
    'insert into public.transactions (user_id, type, amount, category, note, date) values ($1, $2, $3, $4, $5, $6)';
  queryDatabase(sql, [userId, type, amount, category, note, date]);
}

async function waitForShell(page) {
  await page.waitForSelector('.app-shell .sidebar');
  await page.waitForFunction(() => !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading'));
}

async function openSettings(page) {
  await page.click('.nav-item[data-tab="settings"]');
  await page.waitForSelector('#settings-form');
}

/** Records the page's downloads in page.downloads. */
function recordDownloads(page) {
  page.downloads = [];
  page.on('download', (download) => page.downloads.push(download));
}

/** A signed-in account with a small ledger, its settings view open, in a page that has the bridge double. */
async function ownerWithBridge(label) {
  const { page, userId } = await openSignedInPage(app, { label });
  giveTransaction(userId, ['income', 1234.5, 'Sales', 'Zoë’s invoice, week 2', '2026-01-06']);
  giveTransaction(userId, ['expense', 12.5, 'Food', 'Café "Le Coin"', '2026-01-05']);
  // A reload keeps the session and runs the double before the app's scripts.
  await page.addInitScript(installBridgeDouble, PICKED_PATH);
  await page.reload();
  await waitForShell(page);
  await openSettings(page);
  recordDownloads(page);
  const ids = (await appStateOf(page)).loadedTransactions.map((t) => t.id);
  expect(ids).toHaveLength(2);
  return { page, userId, ids };
}

/** The file the export must write for the ledger of ownerWithBridge, whose rows load by date. */
function expectedFile([cafeId, invoiceId]) {
  const text =
    '\ufeffid,type,amount,category,note,date\n' +
    `${cafeId},expense,12.5,Food,"Café ""Le Coin""",2026-01-05\n` +
    `${invoiceId},income,1234.5,Sales,"Zoë’s invoice, week 2",2026-01-06`;
  return Buffer.from(text, 'utf8');
}

const exportEvents = (userId) =>
  queryDatabase(
    "select tab_name, metadata from public.app_analytics_events where user_id = $1 and event_name = 'csv_exported'",
    [userId],
  );

describe('the CSV export', () => {
  it('in a plain browser ends with the alert that names the missing desktop app, and no file', async () => {
    const { page } = await openSignedInPage(app, { label: 'plain', tab: 'settings' });
    recordDownloads(page);
    const noBridge = 'Saving files needs the Tallyvane desktop app: this browser cannot open the save dialog.';
    await page.click('#export-csv-btn');
    await expect.poll(() => page.dialogs).toEqual([noBridge]);
    await networkSettled(page);
    expect([page.dialogs, page.downloads]).toEqual([[noBridge], []]);
    await page.close();
  });

  it('asks the host for the path, then writes the UTF-8 bytes there with the path and options headers', async () => {
    const { page, userId, ids } = await ownerWithBridge('bridge');
    await page.clock.setFixedTime(EXPORT_TIME);
    await page.click('#export-csv-btn');
    await expect.poll(() => page.dialogs).toEqual(['CSV exported successfully']);

    const [pick, write, ...more] = await bridgeCalls(page);
    expect(more).toEqual([]);
    expect(pick).toEqual({
      command: 'dialog|pick_save_path',
      args: {
        options: {
          defaultPath: EXPORT_FILE_NAME,
          filters: [{ name: 'CSV', extensions: ['csv'] }],
        },
      },
      optionsFrozen: true,
      options: null,
    });
    expect(write.command).toBe('fs|write_text_to_file');
    expect(write.options).toEqual({
      headers: { path: '%2Fhome%2Fzo%C3%AB%2FDocuments%2Fledger%202026.csv', options: '{"create":true}' },
    });
    const written = Buffer.from(write.args.bytes);
    expect(written.equals(expectedFile(ids))).toBe(true);
    // The note's "é" as its two UTF-8 bytes, after the byte-order mark.
    expect([...written.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    expect(written.includes(Buffer.from([0x43, 0x61, 0x66, 0xc3, 0xa9]))).toBe(true);

    expect(page.downloads).toEqual([]);
    await expect
      .poll(() => exportEvents(userId), { timeout: 5000 })
      .toEqual([{ tab_name: 'settings', metadata: { transaction_count: 2 } }]);
    await page.close();
  });

  it('does nothing at all when the dialog is cancelled', async () => {
    const { page, userId } = await ownerWithBridge('cancel');
    await page.evaluate(() => (window.bridgeAnswers.path = null));
    await page.click('#export-csv-btn');
    await expect.poll(async () => (await bridgeCalls(page)).length).toBe(1);
    await networkSettled(page);
    expect((await bridgeCalls(page)).map((call) => call.command)).toEqual(['dialog|pick_save_path']);
    expect([page.dialogs, page.downloads]).toEqual([[], []]);
    // Whatever was queued goes to the backend, which must hold no export event.
    await analyticsUploaded(page);
    expect(exportEvents(userId)).toEqual([]);
    await page.close();
  });

  it.each([
    ['a full disk', 'No space left on device (os error 28)'],
    ['a read-only file', 'Permission denied (os error 13)'],
  ])('says when the host could not write the file (%s), with its reason, and nothing else', async (_case, reason) => {
    const { page, userId } = await ownerWithBridge('refused');
    await page.evaluate((text) => (window.bridgeAnswers.refuseWrite = text), reason);
    await page.click('#export-csv-btn');

    await expect.poll(() => page.dialogs).toEqual([`Failed to export CSV: ${reason}`]);
    expect((await bridgeCalls(page)).map((call) => call.command)).toEqual([
      'dialog|pick_save_path',
      'fs|write_text_to_file',
    ]);
    expect(page.consoleMessages.filter((m) => m.type() === 'error').map((m) => m.text())).toContainEqual(
      expect.stringContaining(reason),
    );
    // Whatever was queued goes to the backend, which must hold no export event.
    await analyticsUploaded(page);
    await networkSettled(page);
    expect([page.dialogs, page.downloads, await page.evaluate(() => window.objectUrlTypes)]).toEqual([
      [`Failed to export CSV: ${reason}`],
      [],
      [],
    ]);
    expect(exportEvents(userId)).toEqual([]);
    await page.close();
  });
});

describe('saving the settings', () => {
  async function submitSettings(page, { name, currency, theme }) {
    await page.fill('#business-name', name);
    await page.selectOption('#currency', currency);
    await page.selectOption('#app-theme', theme);
    await page.click('#settings-form .primary-btn');
  }

  it('updates the profile row and keeps all three values on the device', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'saver', tab: 'settings' });
    await submitSettings(page, { name: '  Kelbridge & Sons  ', currency: 'EUR', theme: 'light' });
    await expect.poll(() => page.dialogs).toEqual(['Settings saved']);

    expect(profileRow(userId)).toEqual([{ business_name: 'Kelbridge & Sons', currency: 'EUR' }]);
    expect(await storedPreferences(page)).toEqual({
      businessName: 'Kelbridge & Sons',
      currency: 'EUR',
      theme: 'light',
    });
    expect(await page.$eval('body', (body) => body.className)).toBe('theme-light');
    expect(await page.inputValue('#business-name')).toBe('Kelbridge & Sons');
    await page.close();
  });

  it('after a refused save alerts "Failed to save settings" and keeps the local values', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'refused-save', tab: 'settings' });
    await page.route(
      (url) => url.pathname.endsWith('/rest/v1/profiles'),
      (route) =>
        route.request().method() === 'POST'
          ? route.fulfill({
              status: 403,
              contentType: 'application/json',
              body: JSON.stringify({
                code: '42501',
                message: 'permission denied for table profiles',
                details: null,
                hint: null,
              }),
            })
          : route.fallback(),
    );
    await submitSettings(page, { name: 'Kelbridge', currency: 'USD', theme: 'light' });
    await expect.poll(() => page.dialogs).toEqual(['Failed to save settings']);

    expect(profileRow(userId)).toEqual([{ business_name: '', currency: 'GBP' }]);
    expect(await storedPreferences(page)).toEqual({ businessName: 'Kelbridge', currency: 'USD', theme: 'light' });
    const state = await appStateOf(page);
    expect([state.businessName, state.currentCurrency, state.currentTheme, state.dataBusy]).toEqual([
      'Kelbridge',
      'USD',
      'light',
      false,
    ]);
    expect(await page.inputValue('#business-name')).toBe('Kelbridge');
    await page.close();
  });

  it('a profile read sent before the save and answered after it leaves the saved values', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'stale-profile', tab: 'settings' });
    // The reload a renewed token or the page shown again starts behind the page.
    const profileRead = await holdAnswers(page, readsOfUser('profiles', 'id', userId), { times: 1 });
    const reload = await startInPage(page, '/ui/accounts/load-app-data.js', 'reloadSameAccountData');
    await expect.poll(() => profileRead.held.length).toBe(1);

    await submitSettings(page, { name: 'Kelbridge', currency: 'EUR', theme: 'dark' });
    await expect.poll(() => page.dialogs).toEqual(['Settings saved']);
    await profileRead.release();
    await reload.ended();

    expect(profileRow(userId)).toEqual([{ business_name: 'Kelbridge', currency: 'EUR' }]);
    const state = await appStateOf(page);
    expect([state.businessName, state.currentCurrency]).toEqual(['Kelbridge', 'EUR']);
    expect(await storedPreferences(page)).toMatchObject({ businessName: 'Kelbridge', currency: 'EUR' });
    expect(await page.inputValue('#business-name')).toBe('Kelbridge');
    await page.close();
  });
});

const LOGOUT = (url) => url.pathname.endsWith('/auth/v1/logout');
// The client's stored session entries in the page's local storage.
const sessionEntries = (page) =>
  page.evaluate(() => Object.keys(localStorage).filter((key) => /^sb-.+-auth-token/.test(key)));

describe('"Log out"', () => {
  it('returns to the sign-in screen', async () => {
    const { page } = await openSignedInPage(app, { label: 'leaver', tab: 'settings' });
    const told = page.waitForResponse((response) => response.url().includes('/auth/v1/logout'));
    await page.click('#logout-btn');
    await page.waitForSelector('.auth-screen');
    // The backend hears of it after the screen has changed, and ends the session there too.
    expect((await told).status()).toBe(204);
    expect((await appStateOf(page)).currentUserId).toBeNull();
    // Still signed out after a reload: the session really ended.
    await page.reload();
    await page.waitForSelector('.auth-screen');
    expect(page.dialogs).toEqual([]);
    await page.close();
  });
});

describe('"Log out" whatever the backend answers', () => {
  // How the sign-out request fares; each answers how to put the network back.
  const BACKENDS = {
    offline: async (page) => {
      await page.context().setOffline(true);
      return () => page.context().setOffline(false);
    },
    'failing with 500': async (page) => {
      await page.route(LOGOUT, (route) =>
        route.fulfill({ status: 500, contentType: 'application/json', body: '{"code":500,"msg":"Database error"}' }),
      );
      return () => {};
    },
    // The request stays unanswered through the reload below.
    'never answering': async (page) => {
      await page.route(LOGOUT, () => {});
      return () => {};
    },
  };

  it.each(Object.keys(BACKENDS))(
    '%s: the sign-in screen shows at once, without an alert, and a reload stays signed out',
    async (backend) => {
      const { page } = await openSignedInPage(app, { label: 'offline-leaver', tab: 'settings' });
      await page.waitForSelector('#logout-btn');
      expect(await sessionEntries(page)).toHaveLength(1);
      const putBack = await BACKENDS[backend](page);
      await page.click('#logout-btn');
      // No wait on the network: drawn by the click's own task.
      await pageSettled(page);
      expect(await page.$('.auth-screen')).not.toBeNull();
      await mkdir(SCREENSHOTS, { recursive: true });
      await page.screenshot({ path: path.join(SCREENSHOTS, `signed-out-${backend.replaceAll(' ', '-')}.png`) });
      expect(await sessionEntries(page)).toEqual([]);
      expect((await appStateOf(page)).currentUserId).toBeNull();

      await putBack();
      await page.reload();
      // A stored session would show the session check and then the shell, never this screen.
      await page.waitForSelector('.auth-screen');
      expect((await appStateOf(page)).currentUserId).toBeNull();
      expect(page.dialogs).toEqual([]);
      await page.close();
    },
  );
});

describe('"Log out" whose first notice the backend answers 503', () => {
  const sessionsOf = (userId) =>
    queryDatabase('select count(*)::int as n from auth.sessions where user_id = $1', [userId])[0].n;
  // The stored session's refresh token, exchanged as the client would: its status.
  const renewWith = (page, refreshToken) =>
    page.evaluate(async (token) => {
      const { BACKEND_URL, BACKEND_PUBLISHABLE_KEY } = await window.importModule('/ui/build-settings.js');
      const answer = await fetch(`${BACKEND_URL}/auth/v1/token?grant_type=refresh_token`, {
        method: 'POST',
        headers: { apikey: BACKEND_PUBLISHABLE_KEY, 'Content-Type': 'application/json' },
        body: JSON.stringify({ refresh_token: token }),
      });
      return answer.status;
    }, refreshToken);

  it('is told again until it answers: the session and its refresh token end on the backend', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'told-again', tab: 'settings' });
    await page.waitForSelector('#logout-btn');
    const [entry] = await sessionEntries(page);
    const { refresh_token: refreshToken } = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), entry);
    expect(sessionsOf(userId)).toBe(1);
    const notices = [];
    await page.route(LOGOUT, (route) => {
      notices.push(route.request().headers().authorization);
      if (notices.length > 1) return route.continue();
      return route.fulfill({
        status: 503,
        contentType: 'application/json',
        body: '{"code":503,"error_code":"unexpected_failure","msg":"Service Unavailable"}',
      });
    });
    const told = page.waitForResponse((response) => LOGOUT(new URL(response.url())) && response.status() === 204);

    await page.click('#logout-btn');
    await pageSettled(page);
    expect(await page.$('.auth-screen')).not.toBeNull();
    await told;
    expect(notices).toHaveLength(2);
    expect(new Set(notices).size).toBe(1);
    expect(sessionsOf(userId)).toBe(0);
    expect(await renewWith(page, refreshToken)).toBe(400);
    expect(page.dialogs).toEqual([]);
    await page.close();
  });
});

describe('the layout', () => {
  it.each([
    [1200, { columns: 3, actions: 'row', maxWidth: '760px' }],
    [900, { columns: 1, actions: 'row', maxWidth: '760px' }],
    [768, { columns: 1, actions: 'column', maxWidth: 'none' }],
  ])('at %i px the form, the action rows and the panel are laid out as %o', async (width, expected) => {
    const { page } = await openSignedInPage(app, { label: `layout-${width}`, tab: 'settings' });
    await page.setViewportSize({ width, height: 900 });
    await page.waitForSelector('#settings-form');
    const laidOut = await page.evaluate(() => ({
      columns: getComputedStyle(document.querySelector('.settings-form')).gridTemplateColumns.split(' ').length,
      actions: getComputedStyle(document.querySelector('.data-actions')).flexDirection,
      maxWidth: getComputedStyle(document.querySelector('.settings-panel')).maxWidth,
    }));
    expect(laidOut).toEqual(expected);
    await page.close();
  });
});

describe('"Log out" while a token renewal is on its way', () => {
  const RENEWAL = (url) =>
    url.pathname.endsWith('/auth/v1/token') && url.searchParams.get('grant_type') === 'refresh_token';

  it.each([
    ['the backend told', () => {}],
    ['the backend never told', (route) => route.abort('internetdisconnected')],
  ])('%s: the renewed session answered after it signs nobody in, now or after a reload', async (_told, logout) => {
    const { page } = await openSignedInPage(app, { label: 'renewing-leaver', tab: 'settings' });
    await page.waitForSelector('#logout-btn');
    await page.route(LOGOUT, (route) => logout(route) ?? route.continue());
    const renewal = await holdAnswers(page, RENEWAL);
    await page.evaluate(async () => {
      const { backendClient } = await window.importModule('/ui/frame/backend-client.js');
      window.renewalDone = backendClient.auth.refreshSession().catch(() => {});
    });
    await expect.poll(() => renewal.held.length).toBe(1);

    await page.click('#logout-btn');
    await pageSettled(page);
    expect(await page.$('.auth-screen')).not.toBeNull();

    await renewal.release();
    await page.evaluate(() => window.renewalDone);
    await networkSettled(page);
    expect((await appStateOf(page)).currentUserId).toBeNull();
    expect(await page.$('.auth-screen')).not.toBeNull();
    expect(await sessionEntries(page)).toEqual([]);

    await page.unroute(LOGOUT);
    await page.reload();
    await page.waitForSelector('.auth-screen');
    await networkSettled(page);
    expect((await appStateOf(page)).currentUserId).toBeNull();
    expect(page.dialogs).toEqual([]);
    await page.close();
  });
});
