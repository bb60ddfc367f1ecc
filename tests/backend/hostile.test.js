// Hostile input: SQL-looking values and identifiers, forged and expired
// tokens, missing keys. Each is refused or treated as plain data, and the
// tables are unchanged afterwards.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  PUBLISHABLE_KEY,
  adminQuery,
  decodeClaims,
  fetchAs,
  rawFetch,
  readLedger,
  serverSecret,
  signToken,
  signedUpUser,
  tableSnapshot,
  transactionRow,
} from './support.js';

let person;
beforeAll(async () => {
  person = await signedUpUser('hostile');
  await person.client.from('transactions').insert(transactionRow(person.userId, { note: 'keep me' }));
});

const asPerson = (path, init) => fetchAs(person, path, init);

describe('SQL-looking identifiers are refused before any SQL', () => {
  it.each([
    { name: 'a statement in select', query: 'select=id;DROP TABLE transactions' },
    { name: 'a subquery in select', query: 'select=(select%20email%20from%20auth.users)' },
    { name: 'a quoted name breaking out', query: 'select=%22id%22%22;drop%20table%20x;--%22' },
    { name: 'a statement in order', query: 'order=date;DELETE FROM transactions' },
    { name: 'a function in order', query: 'order=pg_sleep(1)' },
    { name: 'a filter key with SQL', query: 'user_id)%20or%20(1=1=eq.x' },
    { name: 'a filter key naming another schema', query: 'auth.users.email=eq.x' },
    { name: 'an operator with SQL', query: 'id=eq)%20or%201=1--.1' },
  ])('$name: 400', async ({ query }) => {
    const before = tableSnapshot();

    const response = await asPerson(`/rest/v1/transactions?${query}`);

    expect(response.status).toBe(400);
    expect((await response.json()).code).toMatch(/^(PGRST100|42703)$/);
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    { name: 'a table with a statement', table: 'transactions;drop%20table%20profiles' },
    { name: 'a table in another schema', table: 'auth.users' },
    { name: 'a catalog table', table: 'pg_authid' },
  ])('$name is not found (404)', async ({ table }) => {
    const response = await asPerson(`/rest/v1/${table}?select=*`);

    expect(response.status).toBe(404);
    expect((await response.json()).code).toBe('PGRST205');
  });

  it('refuses insert columns and body keys that are not columns', async () => {
    const before = tableSnapshot();
    const body = JSON.stringify([transactionRow(person.userId)]);

    const byParam = await asPerson('/rest/v1/transactions?columns=%22type%22,%22amount)%20values%20(1);--%22', {
      method: 'POST',
      body,
    });
    const byKey = await asPerson('/rest/v1/transactions', {
      method: 'POST',
      body: JSON.stringify({ ...transactionRow(person.userId), 'note") values (1); --': 'x' }),
    });

    expect([byParam.status, byKey.status]).toEqual([400, 400]);
    expect(tableSnapshot()).toBe(before);
  });
});

describe('SQL-looking values are plain data', () => {
  const values = ["x' OR '1'='1", "'; DROP TABLE transactions; --", '1) OR (1=1', '$1', 'eq.eq.', '\\x00'];

  it.each(values)('filtering by %j matches nothing and changes nothing', async (value) => {
    const before = tableSnapshot();

    const { data, error } = await person.client.from('transactions').select('id').eq('note', value);
    const deleted = await person.client.from('transactions').delete().eq('note', value).eq('user_id', person.userId);

    expect([data, error, deleted.error]).toEqual([[], null, null]);
    expect(tableSnapshot()).toBe(before);
  });

  it('a non-number where a number belongs is a type error, not SQL', async () => {
    const { error, status } = await person.client.from('transactions').select('id').eq('id', '1 OR 1=1');

    expect(status).toBe(400);
    expect(error.code).toBe('22P02');
  });

  it.each(values)('stores %j verbatim as a note', async (value) => {
    const { error } = await person.client.from('transactions').insert(transactionRow(person.userId, { note: value }));
    expect(error).toBeNull();

    const { data } = await person.client
      .from('transactions')
      .select('note')
      .eq('note', value)
      .eq('user_id', person.userId);
    expect(data).toEqual([{ note: value }]);
  });
});

describe('bodies built to exhaust the server', () => {
  const deep = `${'['.repeat(300000)}${']'.repeat(300000)}`;

  it.each([
    { name: 'a REST insert', path: '/rest/v1/transactions', code: 'PGRST102' },
    { name: 'a sign-up', path: '/auth/v1/signup', code: 'bad_json' },
  ])('$name nested 300,000 deep is refused with 400 and the server keeps serving', async ({ path, code }) => {
    const response = await asPerson(path, {
      method: 'POST',
      body: deep,
      headers: { 'X-Supabase-Api-Version': '2024-01-01' },
    });

    expect(response.status).toBe(400);
    expect((await response.json()).code).toBe(code);
    expect((await person.client.auth.getUser()).data.user.id).toBe(person.userId);
  });
});

describe('tokens', () => {
  const claimsOf = () => decodeClaims(person.session.access_token);

  it.each([
    {
      name: 'signed with another secret',
      token: () => signToken(claimsOf(), 'not the server secret, just as long as one'),
      code: 'PGRST301',
    },
    {
      name: 'expired',
      token: () => signToken({ ...claimsOf(), exp: Math.floor(Date.now() / 1000) - 5 }, serverSecret()),
      code: 'PGRST303',
    },
    {
      name: 'with algorithm none',
      token: () =>
        `${Buffer.from('{"alg":"none","typ":"JWT"}').toString('base64url')}.${person.session.access_token.split('.')[1]}.`,
      code: 'PGRST301',
    },
    {
      name: 'with a payload swapped under a valid signature',
      token: () => {
        const [header, , signature] = person.session.access_token.split('.');
        const payload = Buffer.from(JSON.stringify({ ...claimsOf(), role: 'service_role' })).toString('base64url');
        return `${header}.${payload}.${signature}`;
      },
      code: 'PGRST301',
    },
    {
      name: 'claiming a role that is not an API role',
      token: () => signToken({ ...claimsOf(), role: 'postgres' }, serverSecret()),
      code: 'PGRST301',
    },
    { name: 'that is not a token at all', token: () => 'garbage', code: 'PGRST301' },
  ])('a token $name is refused with 401 and reads and writes nothing', async ({ token, code }) => {
    const before = tableSnapshot();
    const headers = { Authorization: `Bearer ${token()}` };

    const read = await rawFetch(`/rest/v1/transactions?select=*&user_id=eq.${person.userId}`, { headers });
    const write = await rawFetch('/rest/v1/transactions', {
      method: 'POST',
      headers: { ...headers, 'Content-Type': 'application/json' },
      body: JSON.stringify(transactionRow(person.userId)),
    });

    expect([read.status, write.status]).toEqual([401, 401]);
    expect((await read.json()).code).toBe(code);
    expect(read.headers.get('www-authenticate')).toMatch(/^Bearer error="invalid_token"/);
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    {
      name: 'forged',
      token: () => signToken(claimsOf(), 'not the server secret, just as long as one'),
      status: 403,
      code: 'bad_jwt',
    },
    {
      name: 'expired',
      token: () => signToken({ ...claimsOf(), exp: 1 }, serverSecret()),
      status: 403,
      code: 'bad_jwt',
    },
    { name: 'missing', token: () => '', status: 401, code: 'no_authorization' },
  ])('the auth service refuses a $name token for the user and for sign-out', async ({ token, status, code }) => {
    const headers = {
      'X-Supabase-Api-Version': '2024-01-01',
      ...(token() ? { Authorization: `Bearer ${token()}` } : {}),
    };

    const user = await rawFetch('/auth/v1/user', { headers });
    const logout = await rawFetch('/auth/v1/logout?scope=global', { method: 'POST', headers });

    expect([user.status, logout.status]).toEqual([status, status]);
    expect((await user.json()).code).toBe(code);
    // The real session survived the forged sign-out.
    expect((await person.client.auth.getUser()).data.user.id).toBe(person.userId);
  });

  it('the publishable key as bearer is the anonymous role, not a signed-in one', async () => {
    const response = await rawFetch('/rest/v1/transactions?select=id', {
      headers: { Authorization: `Bearer ${PUBLISHABLE_KEY}` },
    });

    expect(response.status).toBe(401);
    expect((await response.json()).code).toBe('42501');
  });
});

describe('the API key', () => {
  it.each([
    { name: 'missing', headers: { apikey: undefined }, message: 'No API key found in request' },
    { name: 'wrong', headers: { apikey: 'sb_publishable_SomebodyElsesKey00000000000000' }, message: 'Invalid API key' },
  ])('$name: every endpoint answers 401 before doing anything', async ({ headers, message }) => {
    const before = tableSnapshot();
    const send = (path, init = {}) => {
      const all = { ...headers, Authorization: `Bearer ${person.session.access_token}` };
      if (all.apikey === undefined) delete all.apikey;
      return fetch(`${process.env.TALLYVANE_BACKEND_URL}${path}`, { ...init, headers: all });
    };

    const answers = await Promise.all([
      send('/rest/v1/transactions?select=*'),
      send('/rest/v1/transactions', { method: 'DELETE' }),
      send('/auth/v1/signup', {
        method: 'POST',
        body: JSON.stringify({ email: 'k@example.com', password: 'secret123' }),
      }),
      send('/auth/v1/user'),
    ]);

    for (const answer of answers) {
      expect(answer.status).toBe(401);
      expect((await answer.json()).message).toBe(message);
    }
    expect(tableSnapshot()).toBe(before);
  });
});

it('the ledger row written at the start is still there, unchanged', async () => {
  const { data } = await readLedger(person.client, person.userId);

  expect(data.find((row) => row.note === 'keep me')).toMatchObject({ amount: 12.5, type: 'expense' });
  expect(adminQuery("SELECT count(*) FROM public.transactions WHERE note = 'keep me'")).toBe('1');
});
