// schema.sql brings tables made by an earlier release up to date. Over a
// table that already held a value its newer checks refuse (a NaN amount
// from before), it used to stop with "check constraint … is violated" and
// apply nothing. Over rows whose ids their callers chose (the first release
// let them), it left the id sequences behind, and a new user's first
// inserts were refused 409 23505.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { FIRST_RELEASE_TABLES, dropDatabase, freshDatabase, psql, sqlFile, withDatabase } from './first-release.js';
import { startExtraServer } from './raw-http.js';
import { PASSWORD, TRANSACTION_COLUMNS, analyticsEvent, newClient, transactionRow } from './support.js';

const DATABASE = 'tallyvane_schema_upgrade';

// Values the newer checks refuse, each once stored by the first release.
const OLD_VALUES = [
  { name: 'a NaN amount', column: 'amount', value: 'NaN' },
  { name: 'an infinite amount', column: 'amount', value: 'Infinity' },
  { name: 'an amount of a trillion', column: 'amount', value: '1000000000000' },
  { name: 'an amount with seven decimals', column: 'amount', value: '0.0000001' },
  { name: 'an infinite date', column: 'date', value: 'infinity' },
  { name: 'a date of 1850', column: 'date', value: '1850-06-01' },
  { name: 'a note of 5001 characters', column: 'note', value: 'n'.repeat(5001) },
  { name: 'a category of 201 characters', column: 'category', value: 'c'.repeat(201) },
];

const EMAIL = 'first-release@example.com';
// The sequences stand at 8 transactions and 1 event when these are stored.
const CHOSEN_IDS = { transactions: [9, 10, 11, 5000], app_analytics_events: [2, 3, 700] };
const oldRowIds = new Map();
let userId;
let server;

beforeAll(async () => {
  freshDatabase(DATABASE);
  psql(DATABASE, '-c', FIRST_RELEASE_TABLES);
  userId = psql(
    DATABASE,
    '-c',
    `INSERT INTO auth.users (email, encrypted_password, email_confirmed_at)
       VALUES ('${EMAIL}', extensions.crypt('${PASSWORD}', extensions.gen_salt('bf', 4)), now()) RETURNING id`,
  );
  for (const { name, column, value } of OLD_VALUES) {
    const row = { amount: '12.50', date: '2024-05-02', note: 'old', category: 'Food', [column]: value };
    const id = psql(
      DATABASE,
      '-c',
      `INSERT INTO public.transactions (user_id, type, amount, date, note, category)
         VALUES ('${userId}', 'expense', '${row.amount}', '${row.date}', '${row.note}', '${row.category}') RETURNING id`,
    );
    oldRowIds.set(name, id);
  }
  psql(DATABASE, '-c', `INSERT INTO public.profiles (id, business_name) VALUES ('${userId}', '${'b'.repeat(501)}')`);
  psql(
    DATABASE,
    '-c',
    `INSERT INTO public.app_analytics_events (device_id, session_id, event_name, app_platform, metadata)
       VALUES ('d', 's', 'app_open', 'web', '[1, 2]')`,
  );
  // Ids chosen by callers, just ahead of the sequences and far past them.
  for (const id of CHOSEN_IDS.transactions) {
    psql(
      DATABASE,
      '-c',
      `INSERT INTO public.transactions (id, user_id, type, amount, date, note, category)
         VALUES (${id}, '${userId}', 'income', '5.00', '2024-05-03', 'chosen id', 'Sales')`,
    );
  }
  for (const id of CHOSEN_IDS.app_analytics_events) {
    psql(
      DATABASE,
      '-c',
      `INSERT INTO public.app_analytics_events (id, device_id, session_id, event_name, app_platform)
         VALUES (${id}, 'd', 's', 'app_open', 'web')`,
    );
  }
});

afterAll(() => {
  server?.stop();
  dropDatabase(DATABASE);
});

describe('schema.sql over tables of the first release that hold refused values', () => {
  it('applies, and again over its own result', () => {
    const before = psql(DATABASE, '-c', "SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM public.transactions t");

    for (let run = 0; run < 2; run += 1) psql(DATABASE, '-f', sqlFile('schema.sql'));

    expect(psql(DATABASE, '-c', "SELECT md5(string_agg(t::text, ',' ORDER BY id)) FROM public.transactions t")).toBe(
      before,
    );
    // The row-level rules came with it.
    expect(
      psql(DATABASE, '-c', "SELECT relrowsecurity FROM pg_class WHERE oid = 'public.transactions'::regclass"),
    ).toBe('t');
  });

  it('keeps every old row readable by its owner through the API', async () => {
    server = await startExtraServer({ TALLYVANE_BACKEND_DB: withDatabase(process.env.TALLYVANE_BACKEND_DB, DATABASE) });
    const client = newClient(server.url);
    const signedIn = await client.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });
    expect(signedIn.error).toBeNull();

    const { data, error } = await client.from('transactions').select(TRANSACTION_COLUMNS).order('id');
    expect(error).toBeNull();
    const stored = JSON.parse(
      psql(
        DATABASE,
        '-c',
        "SELECT json_agg(json_build_object('amount', amount, 'date', date, 'note', note, 'category', category) ORDER BY id) FROM public.transactions",
      ),
    );
    expect(data.map(({ amount, date, note, category }) => ({ amount, date, note, category }))).toEqual(stored);
    const profile = await client.from('profiles').select('business_name').eq('id', userId).single();
    expect(profile.data.business_name).toHaveLength(501);
  });

  it("moves every id sequence past the chosen ids, so a new user's first inserts succeed, and never back", async () => {
    const person = newClient(server.url);
    const signedUp = await person.auth.signUp({ email: 'after-upgrade@example.com', password: PASSWORD });
    expect(signedUp.error).toBeNull();
    const newUserId = signedUp.data.user.id;
    const insertRows = async () => {
      const ids = [];
      for (let i = 0; i < 3; i += 1) {
        const written = await person
          .from('transactions')
          .insert(transactionRow(newUserId, { note: 'after the upgrade' }))
          .select('id')
          .single();
        expect(written.error).toBeNull();
        ids.push(written.data.id);
        const event = await person.from('app_analytics_events').insert(analyticsEvent({ user_id: newUserId }));
        expect(event.error).toBeNull();
      }
      return ids;
    };
    const maxEventId = () => Number(psql(DATABASE, '-c', 'SELECT max(id) FROM public.app_analytics_events'));

    const first = await insertRows();
    expect(first).toEqual([5001, 5002, 5003]);
    expect(maxEventId()).toBe(703);

    // With the newest rows gone the sequences stand past every stored id;
    // applied again, schema.sql leaves them there.
    psql(
      DATABASE,
      '-c',
      'DELETE FROM public.transactions WHERE id > 5000; DELETE FROM public.app_analytics_events WHERE id > 700',
    );
    psql(DATABASE, '-f', sqlFile('schema.sql'));
    expect(await insertRows()).toEqual([5004, 5005, 5006]);
    expect(maxEventId()).toBe(706);
  });

  it.each(OLD_VALUES)('refuses $name in new writes, and takes a corrected old row', async ({ name, column, value }) => {
    const client = newClient(server.url);
    await client.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });

    const inserted = await client.from('transactions').insert(transactionRow(userId, { [column]: value }));
    // Refused by the check, or before it by the API's own reading of the value.
    expect(inserted).toMatchObject({ status: 400, data: null });
    expect(
      psql(DATABASE, '-c', `SELECT count(*) FROM public.transactions WHERE note = '${transactionRow(userId).note}'`),
    ).toBe('0');

    const corrected = await client
      .from('transactions')
      .update({ amount: 12.5, date: '2024-05-02', note: 'corrected', category: 'Food' })
      .eq('id', oldRowIds.get(name))
      .select('note');
    expect(corrected.error).toBeNull();
    expect(corrected.data).toEqual([{ note: 'corrected' }]);
  });

  it('refuses old kinds of profile and analytics values too', async () => {
    const client = newClient(server.url);
    await client.auth.signInWithPassword({ email: EMAIL, password: PASSWORD });

    const profile = await client
      .from('profiles')
      .update({ business_name: 'b'.repeat(501) })
      .eq('id', userId);
    const event = await client.from('app_analytics_events').insert(analyticsEvent({ metadata: [1, 2] }));

    expect([profile.error?.code, event.error?.code]).toEqual(['23514', '23514']);
  });
});
