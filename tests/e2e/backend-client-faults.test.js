import { describe, it, expect, beforeAll, afterAll, afterEach } from 'vitest';
import { createBackendClient } from '../../ui/frame/backend-client.js';
import { startScriptedServer } from './support/scripted-server.js';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';

const KEY = 'sb_publishable_TallyvaneLocalDevelopmentKey001';
const unavailable = { status: 503, body: '{"code":"PGRST002","message":"unavailable"}' };
const rows = { status: 200, body: '[{"id":1}]' };

let server;
afterEach(() => server?.close());
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

const gaps = (requests) => requests.slice(1).map((r, i) => r.at - requests[i].at);
const select = (client) => client.from('transactions').select('id, user_id').eq('user_id', 'u1');

// The client in a page whose clock stands still but for what the test lets
// pass. The test answers each request, noting the page's time; when the
// client then schedules a wait, exactly that much time is let pass, so the
// gaps between requests are the waits the client chose, on any machine.
async function selectOnPageClock(script) {
  const page = await app.browser.newPage();
  const blank = `${app.server.url}/client-page`;
  await page.route(blank, (route) => route.fulfill({ contentType: 'text/html', body: '<!doctype html><title>client</title>' }));
  await page.goto(blank);
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
  let scheduled = null;
  await page.exposeFunction('waitScheduled', (ms) => scheduled?.(ms));
  await page.evaluate(() => {
    const schedule = window.setTimeout;
    window.setTimeout = (run, ms, ...args) => {
      window.waitScheduled(ms);
      return schedule(run, ms, ...args);
    };
  });
  const requests = [];
  const steps = [...script];
  await page.route(`${app.server.url}/rest/v1/**`, async (route) => {
    const request = route.request();
    requests.push({ at: await page.evaluate(() => performance.now()), url: request.url(), headers: request.headers() });
    const step = steps.shift();
    const waited = new Promise((resolve) => (scheduled = resolve));
    await route.fulfill({ status: step.status, headers: { 'content-type': 'application/json', ...step.headers }, body: step.body });
    if (steps.length > 0) await page.clock.runFor(await waited);
  });
  const result = await page.evaluate(
    async ([url, key]) => {
      const { createBackendClient } = await window.importModule('/ui/frame/backend-client.js');
      const { data, error } = await createBackendClient(url, key).from('transactions').select('id, user_id').eq('user_id', 'u1');
      return { data, error };
    },
    [app.server.url, KEY],
  );
  await page.close();
  return { result, requests };
}

describe('REST retries and error records', () => {
  it('a GET answered 503 three times succeeds after waits of 1, 2 and 4 s, counting retries', async () => {
    const { result, requests } = await selectOnPageClock([unavailable, unavailable, unavailable, rows]);
    expect(result).toEqual({ data: [{ id: 1 }], error: null });
    expect(requests.map((r) => r.headers['x-retry-count'])).toEqual([undefined, '1', '2', '3']);
    expect(gaps(requests)).toEqual([1000, 2000, 4000]);
    expect(requests[0].url).toBe(`${app.server.url}/rest/v1/transactions?select=id%2Cuser_id&user_id=eq.u1`);
  });

  it('"Retry-After: 5" waits 5 s', async () => {
    const { result, requests } = await selectOnPageClock([{ ...unavailable, headers: { 'retry-after': '5' } }, rows]);
    expect(result.error).toBeNull();
    expect(gaps(requests)).toEqual([5000]);
  });

  it.each([
    ['insert', (c) => c.from('transactions').insert({ note: 'x' })],
    ['update', (c) => c.from('transactions').update({ note: 'x' }).eq('id', 1)],
    ['delete', (c) => c.from('transactions').delete().eq('id', 1)],
  ])('a %s answered 503 is sent once and yields the answer as its error', async (_name, run) => {
    server = await startScriptedServer([unavailable, rows]);
    const result = await run(createBackendClient(server.url, KEY));
    expect(server.requests).toHaveLength(1);
    expect(result.error).toMatchObject({ code: 'PGRST002', message: 'unavailable' });
  });

  it('a write whose connection is lost yields the no-answer record', async () => {
    server = await startScriptedServer(['drop']);
    const result = await createBackendClient(server.url, KEY)
      .from('app_analytics_events')
      .insert([{ a: 1 }]);
    expect(server.requests).toHaveLength(1);
    expect(result.status).toBe(0);
    expect(result.error.message).toMatch(/^TypeError: fetch failed$/);
    expect(result.error.details).toMatch(/^TypeError: fetch failed\n\nCaused by: /);
    expect(result.error.details).not.toMatch(/\n\s+at /);
    expect(result.error).toMatchObject({ hint: '', code: '' });
  });

  // A browser's failed fetch has no cause; the library put its stack trace in the details.
  it('a request that gets no answer has its failure’s own message as details, not a stack trace', async () => {
    const fetch = globalThis.fetch;
    globalThis.fetch = async () => {
      throw new TypeError('Failed to fetch');
    };
    try {
      const result = await createBackendClient('http://127.0.0.1:9', KEY).from('transactions').insert({ note: 'x' });
      expect(result.error).toEqual({ message: 'TypeError: Failed to fetch', details: 'Failed to fetch', hint: '', code: '' });
    } finally {
      globalThis.fetch = fetch;
    }
  });

  it.each([
    ['404 with an array', { status: 404, body: '[]' }, { data: [], error: null, status: 200 }],
    ['404 with an empty body', { status: 404, body: '' }, { data: null, error: null, status: 204 }],
    ['plain-text refusal', { status: 400, body: 'bad things' }, { data: null, error: { message: 'bad things' } }],
  ])('%s', async (_name, answer, expected) => {
    server = await startScriptedServer([answer]);
    expect(await select(createBackendClient(server.url, KEY))).toMatchObject(expected);
  });

  it('maybeSingle over two rows gives PGRST116 with status 406', async () => {
    server = await startScriptedServer([{ status: 200, body: '[{"id":1},{"id":2}]' }]);
    const result = await select(createBackendClient(server.url, KEY)).maybeSingle();
    expect(result).toMatchObject({
      data: null,
      status: 406,
      error: {
        code: 'PGRST116',
        details: 'Results contain 2 rows, application/vnd.pgrst.object+json requires 1 row',
        message: 'JSON object requested, multiple (or no) rows returned',
      },
    });
  });

  it('every REST request carries the key, the client info and the profile header', async () => {
    server = await startScriptedServer([rows, { status: 201 }]);
    const client = createBackendClient(server.url, KEY);
    await select(client);
    await client.from('app_analytics_events').insert([{ b: 1, a: 2 }, { c: 3 }]);
    const [get, post] = server.requests;
    expect(get.headers).toMatchObject({
      apikey: KEY,
      authorization: `Bearer ${KEY}`,
      'x-client-info': 'supabase-js-node/2.103.0',
      'accept-profile': 'public',
    });
    expect(post.headers).toMatchObject({ 'content-profile': 'public', 'content-type': 'application/json' });
    expect(post.headers.prefer).toBeUndefined();
    expect(decodeURIComponent(post.url)).toBe('/rest/v1/app_analytics_events?columns="b","a","c"');
  });
});

describe('auth answers', () => {
  it.each([
    [
      '502',
      { status: 502, body: '<html>bad gateway</html>' },
      { name: 'AuthRetryableFetchError', status: 502, message: '{}' },
    ],
    [
      'weak password',
      {
        status: 422,
        headers: { 'x-supabase-api-version': '2024-01-01' },
        body: '{"code":"weak_password","msg":"Password should be at least 6 characters.","weak_password":{"reasons":["length"]}}',
      },
      { name: 'AuthWeakPasswordError', status: 422, code: 'weak_password', reasons: ['length'] },
    ],
    [
      'refused with a dated API version',
      {
        status: 400,
        headers: { 'x-supabase-api-version': '2024-01-01' },
        body: '{"code":"invalid_credentials","msg":"Invalid login credentials"}',
      },
      { name: 'AuthApiError', status: 400, code: 'invalid_credentials', message: 'Invalid login credentials' },
    ],
  ])('%s', async (_name, answer, expected) => {
    server = await startScriptedServer([answer]);
    const client = createBackendClient(server.url, KEY);
    const { error } = await client.auth.signInWithPassword({ email: 'a@b.co', password: 'x' });
    expect(error).toMatchObject(expected);
    expect(server.requests).toHaveLength(1);
    expect(server.requests[0].headers['x-supabase-api-version']).toBe('2024-01-01');
  });

  it('getUser without a stored session sends nothing', async () => {
    server = await startScriptedServer([]);
    const { error } = await createBackendClient(server.url, KEY).auth.getUser();
    expect(error).toMatchObject({ name: 'AuthSessionMissingError', message: 'Auth session missing!', status: 400 });
    expect(server.requests).toHaveLength(0);
  });
});
