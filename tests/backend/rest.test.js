// The REST tables through the real client, with the request shapes the web
// UI uses, and the answers and error records the client hands back.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  TRANSACTION_COLUMNS,
  adminQuery,
  analyticsEvent,
  fetchAs,
  newClient,
  rawFetch,
  readLedger,
  signedUpUser,
  transactionRow,
} from './support.js';

describe('transactions', () => {
  let person;
  beforeAll(async () => {
    person = await signedUpUser('ledger');
  });

  it('insert, then the ledger read gives the rows by date, then id, with numbers as numbers', async () => {
    const { client, userId } = person;
    const inserts = [
      transactionRow(userId, { date: '2024-06-03', amount: 5, note: 'third' }),
      transactionRow(userId, { date: '2024-06-01', amount: '12.50', note: 'first' }),
      transactionRow(userId, { date: '2024-06-03', type: 'income', category: 'Sales', note: 'fourth' }),
      transactionRow(userId, { date: '2024-06-02', category: '', note: null }),
    ];
    for (const row of inserts) {
      const { data, error, status } = await client.from('transactions').insert(row);
      expect(error).toBeNull();
      expect({ data, status }).toEqual({ data: null, status: 201 });
    }

    const { data, error, status } = await readLedger(client, userId);

    expect(error).toBeNull();
    expect(status).toBe(200);
    expect(data.map((row) => row.note)).toEqual(['first', null, 'third', 'fourth']);
    const [first, second, third, fourth] = data;
    expect(first).toMatchObject({
      user_id: userId,
      type: 'expense',
      amount: 12.5,
      category: 'Food',
      date: '2024-06-01',
    });
    expect(second.category).toBe('');
    expect(third.id).toBeLessThan(fourth.id);
    expect(Object.keys(first)).toEqual(TRANSACTION_COLUMNS.split(', '));
    expect(typeof first.id).toBe('number');
    expect(first.created_at).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/);
  });

  it('update with two eq filters rewrites the five fields of that row only', async () => {
    const { client, userId } = person;
    const { data: before } = await readLedger(client, userId);
    const target = before[0];

    const { error, status } = await client
      .from('transactions')
      .update({ type: 'income', amount: 99.99, category: 'Salary', note: 'edited', date: '2024-07-01' })
      .eq('id', target.id)
      .eq('user_id', userId);

    expect(error).toBeNull();
    expect(status).toBe(204);
    const { data: after } = await readLedger(client, userId);
    const edited = after.find((row) => row.id === target.id);
    expect(edited).toMatchObject({
      type: 'income',
      amount: 99.99,
      category: 'Salary',
      note: 'edited',
      date: '2024-07-01',
    });
    expect(after.filter((row) => row.id !== target.id)).toEqual(before.filter((row) => row.id !== target.id));
  });

  it('delete with two eq filters removes that row only; an unknown id is no error', async () => {
    const { client, userId } = person;
    const { data: before } = await readLedger(client, userId);

    const gone = await client.from('transactions').delete().eq('id', before[1].id).eq('user_id', userId);
    const missing = await client.from('transactions').delete().eq('id', 987654321).eq('user_id', userId);

    expect([gone.error, gone.status]).toEqual([null, 204]);
    expect([missing.error, missing.status]).toEqual([null, 204]);
    const { data: after } = await readLedger(client, userId);
    expect(after.map((row) => row.id)).toEqual(before.filter((_, i) => i !== 1).map((row) => row.id));
  });

  it('answers the written rows when asked to (insert(...).select().single())', async () => {
    const { client, userId } = person;

    const { data, error, status } = await client
      .from('transactions')
      .insert(transactionRow(userId, { note: 'returned' }))
      .select('id, note')
      .single();

    expect(error).toBeNull();
    expect(status).toBe(201);
    expect(Object.keys(data)).toEqual(['id', 'note']);
    expect(data.note).toBe('returned');
  });

  it.each([
    { name: 'zero amount', row: { amount: 0 }, code: '23514', status: 400 },
    { name: 'unknown type', row: { type: 'refund' }, code: '23514', status: 400 },
    { name: 'missing date', row: { date: null }, code: '23502', status: 400 },
    { name: 'impossible date', row: { date: '2024-02-30' }, code: '22008', status: 400 },
    { name: 'amount that is not a number', row: { amount: 'lots' }, code: '22P02', status: 400 },
  ])('refuses a row with $name as the database does ($code)', async ({ row, code, status }) => {
    const { client, userId } = person;
    const count = adminQuery('SELECT count(*) FROM public.transactions');

    const result = await client.from('transactions').insert(transactionRow(userId, row));

    expect(result.status).toBe(status);
    expect(result.error).toMatchObject({ code });
    expect(Object.keys(result.error).sort()).toEqual(['code', 'details', 'hint', 'message']);
    expect(adminQuery('SELECT count(*) FROM public.transactions')).toBe(count);
  });
});

describe('profiles', () => {
  it('upsert creates the row, a second upsert merges on the key, maybeSingle reads it', async () => {
    const { client, userId } = await signedUpUser('profile');
    const read = () =>
      client.from('profiles').select('id, business_name, currency, created_at').eq('id', userId).maybeSingle();

    expect(await read()).toMatchObject({ data: null, error: null, status: 200 });

    const created = await client.from('profiles').upsert({ id: userId, business_name: '', currency: 'GBP' });
    const saved = await client.from('profiles').upsert({ id: userId, business_name: 'Kiln & Co', currency: 'EUR' });

    expect([created.error, created.status, saved.error, saved.status]).toEqual([null, 201, null, 201]);
    const { data } = await read();
    expect(data).toMatchObject({ id: userId, business_name: 'Kiln & Co', currency: 'EUR' });
    expect(adminQuery(`SELECT count(*) FROM public.profiles WHERE id = '${userId}'`)).toBe('1');
  });

  it('single() on no row answers PGRST116 with 406', async () => {
    const { client, userId } = await signedUpUser('single');

    const { data, error, status } = await client.from('profiles').select('id').eq('id', userId).single();

    expect(data).toBeNull();
    expect(status).toBe(406);
    expect(error).toMatchObject({ code: 'PGRST116', details: 'The result contains 0 rows' });
  });
});

describe('analytics events', () => {
  it('takes a batch insert with the "columns" parameter, from anonymous and signed-in callers', async () => {
    const { client, userId } = await signedUpUser('analytics');
    const sessionId = `batch-${userId}`;
    const signedIn = [0, 1, 2].map((i) =>
      analyticsEvent({
        user_id: userId,
        session_id: sessionId,
        event_name: `tab_view_${i}`,
        tab_name: 'dashboard',
        metadata: {},
      }),
    );
    const anonymous = [
      analyticsEvent({ session_id: sessionId, metadata: { auth_state: 'anonymous', path: '/', extra: null } }),
    ];

    const first = await client.from('app_analytics_events').insert(signedIn);
    const second = await newClient().from('app_analytics_events').insert(anonymous);

    expect([first.error, first.status, second.error, second.status]).toEqual([null, 201, null, 201]);
    expect(
      adminQuery(
        `SELECT string_agg(concat_ws('/', coalesce(user_id::text, '-'), event_name, tab_name, metadata::text), ';' ORDER BY id)
           FROM public.app_analytics_events WHERE session_id = '${sessionId}'`,
      ),
    ).toBe(
      `${userId}/tab_view_0/dashboard/{};${userId}/tab_view_1/dashboard/{};${userId}/tab_view_2/dashboard/{};` +
        '-/app_open/{"path": "/", "extra": null, "auth_state": "anonymous"}',
    );
  });

  it('is never read back, not even by the caller who wrote it', async () => {
    const { client } = await signedUpUser('analytics-read');

    const mine = await client.from('app_analytics_events').select('id');
    const anyone = await newClient().from('app_analytics_events').select('id');

    expect([mine.status, mine.error?.code]).toEqual([403, '42501']);
    expect([anyone.status, anyone.error?.code]).toEqual([401, '42501']);
  });
});

describe('request errors', () => {
  it.each([
    { name: 'an unknown table', path: '/rest/v1/ledger?select=*', status: 404, code: 'PGRST205' },
    { name: 'an unknown column in select', path: '/rest/v1/transactions?select=id,secret', status: 400, code: '42703' },
    { name: 'an unknown filter column', path: '/rest/v1/transactions?owner=eq.1', status: 400, code: '42703' },
    { name: 'an unknown operator', path: '/rest/v1/transactions?id=gt.1', status: 400, code: 'PGRST100' },
    {
      name: 'an unknown order direction',
      path: '/rest/v1/transactions?order=date.sideways',
      status: 400,
      code: 'PGRST100',
    },
    {
      name: 'another schema',
      path: '/rest/v1/transactions',
      headers: { 'Accept-Profile': 'auth' },
      status: 406,
      code: 'PGRST106',
    },
    {
      name: 'an unsupported media type',
      path: '/rest/v1/transactions',
      headers: { Accept: 'text/csv' },
      status: 406,
      code: 'PGRST107',
    },
  ])('$name: $status $code', async ({ path, headers, status, code }) => {
    const response = await rawFetch(path, { headers });

    const body = await response.json();
    expect(response.status).toBe(status);
    expect(body.code).toBe(code);
    expect(Object.keys(body).sort()).toEqual(['code', 'details', 'hint', 'message']);
  });

  it.each([
    { name: 'malformed JSON', body: '{"type": "expense",', message: 'Empty or invalid json' },
    { name: 'an empty body', body: '', message: 'Empty or invalid json' },
    { name: 'a JSON text that is no row', body: '"expense"', message: 'Expected a JSON object or an array of objects' },
    {
      name: 'rows whose keys differ',
      body: '[{"type":"expense"},{"note":"x"}]',
      message: 'All object keys must match',
    },
  ])('an insert with $name is refused with PGRST102 and writes nothing', async ({ body, message }) => {
    const { session } = await signedUpUser('badjson');
    const count = adminQuery('SELECT count(*) FROM public.transactions');

    const response = await fetchAs({ session }, '/rest/v1/transactions', { method: 'POST', body });

    expect(response.status).toBe(400);
    expect(await response.json()).toEqual({ code: 'PGRST102', details: null, hint: null, message });
    expect(adminQuery('SELECT count(*) FROM public.transactions')).toBe(count);
  });

  it('refuses a body over the size limit with 413 and a JSON error', async () => {
    const response = await rawFetch('/rest/v1/app_analytics_events', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify([analyticsEvent({ metadata: { padding: 'x'.repeat(1100 * 1024) } })]),
    });

    expect(response.status).toBe(413);
    expect(await response.json()).toMatchObject({ code: 'request_too_large' });
  });

  it('an insert naming an unknown column is refused with PGRST204', async () => {
    const { client } = await signedUpUser('writes');
    const { error, status } = await client.from('transactions').insert({ no_such_column: 1 });

    expect(status).toBe(400);
    expect(error).toMatchObject({
      code: 'PGRST204',
      message: "Could not find the 'no_such_column' column of 'transactions' in the schema cache",
    });
  });
});

describe('CORS', () => {
  it.each(['webui://localhost', 'http://127.0.0.1:4173'])('answers the preflight of a page on %s', async (origin) => {
    const response = await fetch(`${process.env.TALLYVANE_BACKEND_URL}/rest/v1/transactions`, {
      method: 'OPTIONS',
      headers: {
        Origin: origin,
        'Access-Control-Request-Method': 'PATCH',
        'Access-Control-Request-Headers':
          'apikey,authorization,x-client-info,x-supabase-api-version,prefer,accept-profile,content-profile,x-retry-count,content-type',
      },
    });

    expect(response.status).toBe(204);
    expect(response.headers.get('access-control-allow-origin')).toBe('*');
    expect(response.headers.get('access-control-allow-methods')).toContain('PATCH');
    const allowed = response.headers.get('access-control-allow-headers').split(', ');
    for (const header of [
      'apikey',
      'authorization',
      'x-client-info',
      'x-supabase-api-version',
      'prefer',
      'accept-profile',
      'content-profile',
      'x-retry-count',
      'content-type',
    ]) {
      expect(allowed).toContain(header);
    }
  });

  it('lets a page read the headers the client reads', async () => {
    const response = await rawFetch('/auth/v1/token?grant_type=password', {
      method: 'POST',
      headers: { Origin: 'webui://localhost', 'X-Supabase-Api-Version': '2024-01-01' },
      body: '{}',
    });

    expect(response.headers.get('access-control-allow-origin')).toBe('*');
    expect(response.headers.get('access-control-expose-headers')).toContain('X-Supabase-Api-Version');
    expect(response.headers.get('x-supabase-api-version')).toBe('2024-01-01');
  });
});
