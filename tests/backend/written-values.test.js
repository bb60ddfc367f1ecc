// What a caller may write. Ids and creation times are the database's: a row
// inserted with a chosen future id once made other users' later inserts
// fail with 409 when the shared sequence reached it. And values no ledger
// holds (NaN, infinities, 1e-400, the date "infinity") were stored with 201;
// one NaN row turned the dashboard's sums into NaN.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  adminQuery,
  analyticsEvent,
  fetchAs,
  newClient,
  readLedger,
  signedUpUser,
  tableSnapshot,
  transactionRow,
} from './support.js';

let alice;
let bob;
let aliceRowId;
beforeAll(async () => {
  [alice, bob] = await Promise.all([signedUpUser('ids-a'), signedUpUser('ids-b')]);
  await alice.client.from('transactions').insert(transactionRow(alice.userId, { note: 'own' }));
  aliceRowId = (await readLedger(alice.client, alice.userId)).data[0].id;
});

const futureId = () => Number(adminQuery('SELECT last_value + 5 FROM public.transactions_id_seq'));

describe("ids and creation times are the database's", () => {
  // An id is refused by the identity column (428C9), a creation time by
  // the column's privileges (42501).
  it.each([
    {
      name: 'a transaction with a chosen id',
      status: 400,
      code: '428C9',
      write: () => alice.client.from('transactions').insert(transactionRow(alice.userId, { id: futureId() })),
    },
    {
      name: 'a transaction with a creation time',
      status: 403,
      code: '42501',
      write: () =>
        alice.client.from('transactions').insert(transactionRow(alice.userId, { created_at: '2001-01-01T00:00:00Z' })),
    },
    {
      name: 'a transaction moved to another id',
      status: 400,
      code: '428C9',
      write: () => alice.client.from('transactions').update({ id: futureId() }).eq('id', aliceRowId),
    },
    {
      name: 'a transaction with its creation time rewritten',
      status: 403,
      code: '42501',
      write: () =>
        alice.client.from('transactions').update({ created_at: '2001-01-01T00:00:00Z' }).eq('id', aliceRowId),
    },
    {
      name: 'a profile with a creation time',
      status: 403,
      code: '42501',
      write: () =>
        alice.client
          .from('profiles')
          .upsert({ id: alice.userId, business_name: 'x', currency: 'GBP', created_at: '2001-01-01T00:00:00Z' }),
    },
    {
      name: 'an anonymous analytics event with a chosen id',
      status: 400,
      code: '428C9',
      write: () =>
        newClient()
          .from('app_analytics_events')
          .insert(analyticsEvent({ id: 99999999 })),
    },
    {
      name: 'an anonymous analytics event with a creation time',
      status: 401,
      code: '42501',
      write: () =>
        newClient()
          .from('app_analytics_events')
          .insert(analyticsEvent({ created_at: '2001-01-01T00:00:00Z' })),
    },
    {
      name: 'a signed-in analytics event with a creation time',
      status: 403,
      code: '42501',
      write: () =>
        alice.client.from('app_analytics_events').insert(analyticsEvent({ created_at: '2001-01-01T00:00:00Z' })),
    },
  ])('$name is refused ($status $code) and nothing is written', async ({ write, status, code }) => {
    const before = tableSnapshot();

    const result = await write();

    expect([result.status, result.error?.code]).toEqual([status, code]);
    expect(tableSnapshot()).toBe(before);
  });

  it("another user's inserts keep working after an attempt to take the next ids", async () => {
    const taken = futureId();
    await alice.client.from('transactions').insert(transactionRow(alice.userId, { id: taken }));

    for (let i = 0; i < 8; i += 1) {
      const { error } = await bob.client.from('transactions').insert(transactionRow(bob.userId, { note: `bob ${i}` }));
      expect(error).toBeNull();
    }
    expect(adminQuery(`SELECT count(*) FROM public.transactions WHERE user_id = '${bob.userId}'`)).toBe('8');
  });
});

// Bodies as text, so that numbers JSON.stringify cannot write (1e-400) go out as written.
function insertAs(person, table, text) {
  return fetchAs(person, `/rest/v1/${table}`, { method: 'POST', body: text });
}

// A transaction row as JSON text with `amount` written in as given.
const transactionText = ({ amount = '12.5', ...fields }) =>
  JSON.stringify({ ...transactionRow(alice.userId), ...fields, amount: '@' }).replace('"@"', amount);

describe('values no ledger holds are refused', () => {
  it.each([
    { name: 'amount NaN', row: { amount: '"NaN"' }, code: '23514' },
    { name: 'amount Infinity', row: { amount: '"Infinity"' }, code: '23514' },
    { name: 'amount -Infinity', row: { amount: '"-Infinity"' }, code: '23514' },
    { name: 'amount 1e-400', row: { amount: '1e-400' }, code: '23514' },
    { name: 'amount 1 + 1e-400', row: { amount: `1.${'0'.repeat(399)}1` }, code: '23514' },
    { name: 'amount of a trillion', row: { amount: '1e12' }, code: '23514' },
    { name: 'amount with seven decimals', row: { amount: '12.3456789' }, code: '23514' },
    { name: 'date infinity', row: { date: 'infinity' }, code: '22007' },
    { name: 'date today', row: { date: 'today' }, code: '22007' },
    { name: 'date epoch', row: { date: 'epoch' }, code: '22007' },
    { name: 'date as a number', row: { date: 20240502 }, code: '22007' },
    { name: 'date in words', row: { date: 'May 2 2024' }, code: '22007' },
    { name: 'date in year 5874897', row: { date: '5874897-01-01' }, code: '22007' },
    { name: 'date 4713 BC', row: { date: '4713-01-01 BC' }, code: '22007' },
    { name: 'date before 1900', row: { date: '1899-12-31' }, code: '23514' },
    { name: 'date after 2999', row: { date: '3000-01-01' }, code: '23514' },
    { name: 'a note of 5,001 characters', row: { note: 'n'.repeat(5001) }, code: '23514' },
    { name: 'a category of 201 characters', row: { category: 'c'.repeat(201) }, code: '23514' },
  ])('a transaction with $name: 400 $code', async ({ row, code }) => {
    const before = tableSnapshot();

    const response = await insertAs(alice, 'transactions', transactionText(row));

    expect(response.status).toBe(400);
    expect((await response.json()).code).toBe(code);
    expect(tableSnapshot()).toBe(before);
  });

  it('an update to such a value is refused just the same', async () => {
    const before = tableSnapshot();

    const amount = await alice.client.from('transactions').update({ amount: 'NaN' }).eq('id', aliceRowId);
    const date = await alice.client.from('transactions').update({ date: 'today' }).eq('id', aliceRowId);

    expect([amount.status, amount.error.code, date.status, date.error.code]).toEqual([400, '23514', 400, '22007']);
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    { name: 'metadata that is an array', event: { metadata: [] } },
    { name: 'metadata that is a text', event: { metadata: 'x' } },
    { name: 'metadata of 17 KiB', event: { metadata: { padding: 'm'.repeat(17 * 1024) } } },
    { name: 'a device id of 201 characters', event: { device_id: 'd'.repeat(201) } },
    { name: 'an event name of 201 characters', event: { event_name: 'e'.repeat(201) } },
  ])('an analytics event with $name: 400 23514', async ({ event }) => {
    const before = tableSnapshot();

    const { status, error } = await newClient().from('app_analytics_events').insert(analyticsEvent(event));

    expect([status, error.code]).toEqual([400, '23514']);
    expect(tableSnapshot()).toBe(before);
  });

  it('a profile with a business name of 501 characters: 400 23514', async () => {
    const { status, error } = await alice.client
      .from('profiles')
      .upsert({ id: alice.userId, business_name: 'b'.repeat(501), currency: 'GBP' });

    expect([status, error.code]).toEqual([400, '23514']);
  });
});

describe('everything the web UI writes is still taken', () => {
  it.each([
    { name: 'an amount with three decimals', fields: { amount: 12.345 }, stored: { amount: 12.345 } },
    { name: 'a penny', fields: { amount: 0.01 }, stored: { amount: 0.01 } },
    { name: 'an amount sent as text', fields: { amount: '12.50' }, stored: { amount: 12.5 } },
    { name: 'the largest amount', fields: { amount: 999999999999.99 }, stored: { amount: 999999999999.99 } },
    { name: 'the first day', fields: { date: '1900-01-01' }, stored: { date: '1900-01-01' } },
    { name: 'the last day', fields: { date: '2999-12-31' }, stored: { date: '2999-12-31' } },
    { name: 'a long note', fields: { note: 'n'.repeat(5000) }, stored: { note: 'n'.repeat(5000) } },
    { name: 'no category and no note', fields: { category: null, note: null }, stored: { category: null, note: null } },
  ])('$name', async ({ fields, stored }) => {
    const person = await signedUpUser('ui-values');

    const { error } = await person.client.from('transactions').insert(transactionRow(person.userId, fields));

    expect(error).toBeNull();
    const { data } = await readLedger(person.client, person.userId);
    expect(data[0]).toMatchObject(stored);
  });

  it('every analytics event shape, signed in and anonymous', async () => {
    const metadata = [
      {},
      { auth_state: 'anonymous', path: '/' },
      { has_session: true },
      { file_name: 'receipt.jpg', file_size: 183422 },
      { category: 'Food', merchant: null, amount_found: true, source_mode: 'fast' },
      { reason: 'x'.repeat(2000) },
      { source: 'manual', type: 'expense', category: 'Food', amount: 12.345 },
      { transaction_id: 42 },
      { theme: 'dark', currency: 'GBP', has_business_name: false },
      { transaction_count: 0 },
    ];
    const events = metadata.map((entry) =>
      analyticsEvent({ user_id: alice.userId, tab_name: 'transactions', metadata: entry }),
    );

    const signedIn = await alice.client.from('app_analytics_events').insert(events);
    const anonymous = await newClient()
      .from('app_analytics_events')
      .insert(analyticsEvent({ app_platform: 'host-desktop' }));

    expect([signedIn.error, anonymous.error]).toEqual([null, null]);
  });
});
