// Row-level security as the database enforces it: a user reaches only its
// own rows, an anonymous caller reads nothing, analytics rows cannot claim
// another user.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  TRANSACTION_COLUMNS,
  adminQuery,
  analyticsEvent,
  newClient,
  readLedger,
  signedUpUser,
  tableSnapshot,
  transactionRow,
} from './support.js';

describe('one user against another', () => {
  let alice;
  let bob;
  let aliceRowId;

  beforeAll(async () => {
    alice = await signedUpUser('alice');
    bob = await signedUpUser('bob');
    await alice.client.from('transactions').insert(transactionRow(alice.userId, { note: 'alice only' }));
    await alice.client.from('profiles').upsert({ id: alice.userId, business_name: 'Alice Ltd', currency: 'GBP' });
    const { data } = await readLedger(alice.client, alice.userId);
    aliceRowId = data[0].id;
  });

  it.each([
    { name: 'the ledger read with her id', read: () => readLedger(bob.client, alice.userId) },
    { name: 'a read of every transaction', read: () => bob.client.from('transactions').select(TRANSACTION_COLUMNS) },
    { name: 'a read of her row by id', read: () => bob.client.from('transactions').select('id').eq('id', aliceRowId) },
    { name: 'a read of her profile', read: () => bob.client.from('profiles').select('*').eq('id', alice.userId) },
  ])("B sees none of A's rows: $name gives []", async ({ read }) => {
    const { data, error } = await read();

    expect(error).toBeNull();
    expect(data).toEqual([]);
  });

  it.each([
    {
      name: 'an update of her row',
      write: () =>
        bob.client
          .from('transactions')
          .update({ note: 'bob was here' })
          .eq('id', aliceRowId)
          .eq('user_id', alice.userId),
    },
    {
      name: 'a delete of her row',
      write: () => bob.client.from('transactions').delete().eq('id', aliceRowId).eq('user_id', alice.userId),
    },
    { name: 'an unfiltered delete', write: () => bob.client.from('transactions').delete().eq('type', 'expense') },
  ])("B changes nothing of A's with $name (no error, no row touched)", async ({ write }) => {
    const before = tableSnapshot();

    const { error } = await write();

    expect(error).toBeNull();
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    {
      name: 'a transaction in her name',
      write: () => bob.client.from('transactions').insert(transactionRow(alice.userId)),
    },
    {
      name: 'an upsert over her profile',
      write: () => bob.client.from('profiles').upsert({ id: alice.userId, business_name: 'Taken', currency: 'USD' }),
    },
    {
      name: 'moving his own row to her',
      write: async () => {
        await bob.client.from('transactions').insert(transactionRow(bob.userId, { note: 'bob row' }));
        const { data } = await readLedger(bob.client, bob.userId);
        return bob.client.from('transactions').update({ user_id: alice.userId }).eq('id', data[0].id);
      },
    },
  ])('B is refused $name with 403 42501', async ({ write }) => {
    const { error, status } = await write();

    expect(status).toBe(403);
    expect(error.code).toBe('42501');
    expect(adminQuery(`SELECT business_name FROM public.profiles WHERE id = '${alice.userId}'`)).toBe('Alice Ltd');
    expect(adminQuery(`SELECT count(*) FROM public.transactions WHERE user_id = '${alice.userId}'`)).toBe('1');
  });

  it('A still has her row as she wrote it', async () => {
    const { data } = await readLedger(alice.client, alice.userId);

    expect(data).toHaveLength(1);
    expect(data[0]).toMatchObject({ id: aliceRowId, note: 'alice only', user_id: alice.userId });
  });
});

describe('anonymous callers', () => {
  it.each(['transactions', 'profiles', 'app_analytics_events'])('read nothing from %s (401 42501)', async (table) => {
    await signedUpUser('present');

    const { data, error, status } = await newClient().from(table).select('*');

    expect(data).toBeNull();
    expect(status).toBe(401);
    expect(error.code).toBe('42501');
  });

  it('cannot write transactions or profiles', async () => {
    const { userId } = await signedUpUser('target');
    const before = tableSnapshot();

    const insert = await newClient().from('transactions').insert(transactionRow(userId));
    const upsert = await newClient().from('profiles').upsert({ id: userId, business_name: 'x', currency: 'GBP' });

    expect([insert.status, upsert.status]).toEqual([401, 401]);
    expect(tableSnapshot()).toBe(before);
  });
});

describe('analytics rows that claim a user', () => {
  it.each([
    { name: 'an anonymous caller naming a user', caller: 'anonymous', status: 401 },
    { name: 'a signed-in caller naming someone else', caller: 'other', status: 403 },
  ])('are refused for $name, and the whole batch with them', async ({ caller, status }) => {
    const victim = await signedUpUser('victim');
    const client = caller === 'anonymous' ? newClient() : (await signedUpUser('claimant')).client;
    const before = adminQuery('SELECT count(*) FROM public.app_analytics_events');

    const { error, status: answered } = await client
      .from('app_analytics_events')
      .insert([analyticsEvent(), analyticsEvent({ user_id: victim.userId })]);

    expect(answered).toBe(status);
    expect(error).toMatchObject({ code: '42501' });
    expect(error.message).toContain('row-level security');
    expect(adminQuery('SELECT count(*) FROM public.app_analytics_events')).toBe(before);
  });
});
