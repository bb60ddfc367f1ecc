import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { uniqueEmail, PASSWORD } from './support/accounts.js';
import { queryDatabase } from './support/database.js';

// The app's own modules in a real page against the local backend: the page's
// running app and the test's calls share one AppState and one client.
let page;
let requests;

const restCalls = (table) =>
  requests
    .filter((r) => r.url.includes(`/rest/v1/${table}`))
    .map((r) => `${r.method} ${decodeURIComponent(r.url.split('/rest/v1/')[1])}`);

async function callModule(path, fn, ...args) {
  return page.evaluate(
    async ([modulePath, name, callArgs]) => {
      const module = await window.importModule(modulePath);
      await module[name](...callArgs);
    },
    [path, fn, args],
  );
}
const appState = () => page.evaluate(async () => (await window.importModule('/ui/frame/state.js')).AppState);

async function signUpInPage(email) {
  await page.evaluate(
    async ([e, p]) => {
      const { backendClient } = await window.importModule('/ui/frame/backend-client.js');
      const { error } = await backendClient.auth.signUp({ email: e, password: p });
      if (error) throw error;
    },
    [email, PASSWORD],
  );
  await expect.poll(async () => (await appState()).currentUserId).toBeTruthy();
  await expect.poll(async () => (await appState()).dataBusy).toBe(false);
}

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

describe('profile and transactions against the local backend', () => {
  beforeAll(async () => {
    page = await app.browser.newPage();
    requests = [];
    page.on('request', (r) => requests.push({ method: r.method(), url: r.url(), headers: r.headers() }));
    await page.goto(`${app.server.url}/index.html`);
    await page.evaluate(() => {
      localStorage.setItem('quillfern-business-name', 'Fern Bakery');
      localStorage.setItem('quillfern-currency', 'EUR');
    });
    await page.reload();
    await page.waitForSelector('.auth-screen');
  });

  it('a new account gets a profile made from the local values', async () => {
    const email = uniqueEmail('profile');
    await signUpInPage(email);
    const state = await appState();
    const rows = await queryDatabase('select business_name, currency from public.profiles where id = $1', [
      state.currentUserId,
    ]);
    expect(rows).toEqual([{ business_name: 'Fern Bakery', currency: 'EUR' }]);
  });

  it('a stored profile overwrites the local values on load', async () => {
    const { currentUserId } = await appState();
    await queryDatabase("update public.profiles set business_name = 'Fern Ltd', currency = 'USD' where id = $1", [
      currentUserId,
    ]);
    await callModule('/ui/accounts/profile-store.js', 'loadOrCreateProfile');
    const state = await appState();
    expect([state.businessName, state.currentCurrency]).toEqual(['Fern Ltd', 'USD']);
    expect(
      await page.evaluate(() => [
        localStorage.getItem('quillfern-business-name'),
        localStorage.getItem('quillfern-currency'),
      ]),
    ).toEqual(['Fern Ltd', 'USD']);
  });

  it('insert, update and delete each put their own answer into the list, without a reload', async () => {
    const input = { type: 'expense', amount: 12.5, category: 'groceries', note: 'Tesco | weekly', date: '2026-12-01' };
    requests.length = 0;
    await callModule('/ui/accounts/transaction-store.js', 'insertTransaction', input);
    await callModule('/ui/accounts/transaction-store.js', 'insertTransaction', {
      ...input,
      amount: 3,
      date: '2026-11-30',
      note: '',
    });
    let state = await appState();
    expect(state.loadedTransactions.map((t) => [t.date, t.amount, t.category, t.note])).toEqual([
      ['2026-11-30', 3, 'Food', ''],
      ['2026-12-01', 12.5, 'Food', 'Tesco | weekly'],
    ]);
    const [older, newer] = state.loadedTransactions;

    await callModule('/ui/accounts/transaction-store.js', 'updateTransaction', newer.id, {
      ...input,
      type: 'income',
      category: 'Sales',
      amount: 99,
    });
    await callModule('/ui/accounts/transaction-store.js', 'deleteTransaction', older.id);
    state = await appState();
    expect(state.loadedTransactions.map((t) => [t.id, t.type, t.amount, t.category])).toEqual([
      [newer.id, 'income', 99, 'Sales'],
    ]);
    // What the writes left in the list is what a load finds.
    const kept = state.loadedTransactions;
    await callModule('/ui/accounts/transaction-store.js', 'loadTransactions');
    expect((await appState()).loadedTransactions).toEqual(kept);

    const uid = state.currentUserId;
    const columns = 'id,user_id,type,amount,category,note,date,created_at';
    const written = requests.filter((r) => r.url.includes('/rest/v1/transactions') && r.method !== 'GET');
    expect(written.map((r) => r.headers.prefer ?? null)).toEqual([
      'return=representation',
      'return=representation',
      'return=representation',
      null,
    ]);
    expect(restCalls('transactions')).toEqual([
      `POST transactions?select=${columns}`,
      `POST transactions?select=${columns}`,
      `PATCH transactions?id=eq.${newer.id}&user_id=eq.${uid}&select=${columns}`,
      `DELETE transactions?id=eq.${older.id}&user_id=eq.${uid}`,
      `GET transactions?select=${columns}&user_id=eq.${uid}&order=date.asc,id.asc`,
    ]);
  });

  it('analytics events arrive as one POST per batch naming the ten columns', async () => {
    const { currentUserId } = await appState();
    requests.length = 0;
    await page.evaluate(async () => {
      const analytics = await window.importModule('/ui/analytics/analytics.js');
      for (let i = 0; i < 3; i += 1) analytics.trackEvent('csv_exported', { transaction_count: i }, 'settings');
    });
    await expect.poll(() => restCalls('app_analytics_events').length, { timeout: 5000 }).toBe(1);
    expect(restCalls('app_analytics_events')).toEqual([
      'POST app_analytics_events?columns="user_id","device_id","session_id","event_name","tab_name","app_platform","is_mobile","viewport_width","viewport_height","metadata"',
    ]);
    await expect
      .poll(() =>
        queryDatabase(
          "select metadata from public.app_analytics_events where user_id = $1 and event_name = 'csv_exported' order by id",
          [currentUserId],
        ),
      )
      .toEqual([0, 1, 2].map((n) => ({ metadata: { transaction_count: n } })));
  });
});
