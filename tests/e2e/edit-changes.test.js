import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { queryDatabase } from './support/database.js';
import { openSignedInPage, openFreshTab, writeEnded } from './support/signed-in-page.js';
import { PASSWORD } from './support/accounts.js';
import { storeLedger, reloadData } from './support/screens.js';

// An edit and a settings save write only what the person changed: what they
// left alone keeps its stored digits and another device's newer word.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const rowsOf = (userId) =>
  queryDatabase('select amount::text, note from public.transactions where user_id = $1 order by id', [userId]);

async function saveEditOfOnlyCard(page, fields) {
  await page.click('.edit-btn');
  for (const [id, value] of Object.entries(fields)) await page.fill(`#${id}`, value);
  await page.click('#save-edit');
  await writeEnded(page);
}

/** The same account signed in on a second device: a browser of its own, so nothing of the first is shared. */
async function secondDevice(email, tab) {
  const browser = await launchBrowser();
  const page = await openFreshTab({ browser });
  await page.goto(`${app.server.url}/index.html`);
  await page.fill('#auth-email', email);
  await page.fill('#auth-password', PASSWORD);
  await page.click('.auth-submit-btn');
  await page.waitForSelector('.app-shell .sidebar');
  await page.waitForFunction(() => !document.querySelector('main > .panel h2')?.textContent.startsWith('Loading'));
  await page.click(`.nav-item[data-tab="${tab}"]`);
  return { page, close: () => browser.close() };
}

describe('an edit of a stored amount that no form could type', () => {
  it.each([
    ['six decimals on twelve digits', '123456789012.345678'],
    ['the last millionth below a trillion', '999999999999.999999'],
  ])(
    '%s: a change of the note alone keeps the amount digit for digit',
    async (_case, amount) => {
      const { page, userId } = await openSignedInPage(app, { label: 'exactedit', tab: 'transactions' });
      storeLedger(userId, [['expense', amount, 'Rent', 'Rent', '2026-12-01']]);
      await reloadData(page);
      await saveEditOfOnlyCard(page, { 'edit-note': 'Rent December' });
      expect(page.dialogs).toEqual([]);
      expect(await rowsOf(userId)).toEqual([{ amount, note: 'Rent December' }]);
      await page.close();
    },
    60000,
  );

  it('a typed amount of more digits than a binary number holds is stored as typed', async () => {
    const { page, userId } = await openSignedInPage(app, { label: 'exacttyped', tab: 'transactions' });
    storeLedger(userId, [['expense', '1.12345', 'Rent', 'Rent', '2026-12-01']]);
    await reloadData(page);
    await saveEditOfOnlyCard(page, { 'edit-amount': '99999999999.99999' });
    expect(page.dialogs).toEqual([]);
    expect(await rowsOf(userId)).toEqual([{ amount: '99999999999.99999', note: 'Rent' }]);
    await page.close();
  }, 60000);
});

describe('two devices of one account', () => {
  it('editing one row in open dialogs, one the note and then the other the amount, keeps both', async () => {
    const { page, email, userId } = await openSignedInPage(app, { label: 'twoedits', tab: 'transactions' });
    storeLedger(userId, [['expense', '40.00', 'Rent', 'Rent', '2026-12-01']]);
    await reloadData(page);
    const other = await secondDevice(email, 'transactions');
    await page.click('.edit-btn');
    await other.page.click('.edit-btn');

    await page.fill('#edit-note', 'Rent December');
    await page.click('#save-edit');
    await writeEnded(page);
    await other.page.fill('#edit-amount', '42.50');
    await other.page.click('#save-edit');
    await writeEnded(other.page);

    expect([page.dialogs, other.page.dialogs]).toEqual([[], []]);
    expect(await rowsOf(userId)).toEqual([{ amount: '42.5', note: 'Rent December' }]);
    await other.close();
    await page.close();
  }, 90000);

  it("a theme-only settings save on the second device leaves the first's new name and currency", async () => {
    const { page, email, userId } = await openSignedInPage(app, { label: 'twosettings', tab: 'settings' });
    const other = await secondDevice(email, 'settings');

    await page.fill('#business-name', 'Kelbridge Bakery');
    await page.selectOption('#currency', 'EUR');
    await page.click('.settings-form .primary-btn');
    await expect.poll(() => page.dialogs).toEqual(['Settings saved']);
    await other.page.selectOption('#app-theme', 'light');
    await other.page.click('.settings-form .primary-btn');
    await expect.poll(() => other.page.dialogs).toEqual(['Settings saved']);

    expect(queryDatabase('select business_name, currency from public.profiles where id = $1', [userId])).toEqual([
      { business_name: 'Kelbridge Bakery', currency: 'EUR' },
    ]);
    expect(await other.page.evaluate(() => document.body.className)).toBe('theme-light');
    await other.close();
    await page.close();
  }, 90000);
});
