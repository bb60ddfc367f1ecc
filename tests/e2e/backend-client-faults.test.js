import { describe, it, expect, afterEach } from 'vitest';
import { createBackendClient } from '../../ui/frame/backend-client.js';
import { startScriptedServer } from './support/scripted-server.js';

const KEY = 'sb_publishable_TallyvaneLocalDevelopmentKey001';
const unavailable = { status: 503, body: '{"code":"PGRST002","message":"unavailable"}' };
const rows = { status: 200, body: '[{"id":1}]' };

let server;
afterEach(() => server?.close());

const gaps = (requests) => requests.slice(1).map((r, i) => r.at - requests[i].at);
const select = (client) => client.from('transactions').select('id, user_id').eq('user_id', 'u1');

describe('REST retries and error records', () => {
  it('a GET answered 503 three times succeeds after waits of 1, 2 and 4 s, counting retries', async () => {
    server = await startScriptedServer([unavailable, unavailable, unavailable, rows]);
    const result = await select(createBackendClient(server.url, KEY));
    expect(result.error).toBeNull();
    expect(result.data).toEqual([{ id: 1 }]);
    expect(server.requests.map((r) => r.headers['x-retry-count'])).toEqual([undefined, '1', '2', '3']);
    const waits = gaps(server.requests);
    [1000, 2000, 4000].forEach((expected, i) => {
      expect(waits[i]).toBeGreaterThanOrEqual(expected - 50);
      expect(waits[i]).toBeLessThan(expected + 600);
    });
    expect(server.requests[0].url).toBe('/rest/v1/transactions?select=id%2Cuser_id&user_id=eq.u1');
  }, 20000);

  it('"Retry-After: 5" waits 5 s', async () => {
    server = await startScriptedServer([{ ...unavailable, headers: { 'retry-after': '5' } }, rows]);
    const result = await select(createBackendClient(server.url, KEY));
    expect(result.error).toBeNull();
    const [wait] = gaps(server.requests);
    expect(wait).toBeGreaterThanOrEqual(4950);
    expect(wait).toBeLessThan(5600);
  }, 20000);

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
    expect(result.error).toMatchObject({ hint: '', code: '' });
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
