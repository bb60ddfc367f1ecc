// Over a big ledger of the first release, schema.sql held every write for
// the whole validation of its new checks: it added them NOT VALID and
// validated them in the same transaction, so the add's ACCESS EXCLUSIVE lock
// lasted through the scan of the table (4 M rows: writes waited up to
// 2.2 s, and those with a 1 s statement timeout were answered 500 57014).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import {
  FIRST_RELEASE_RULES,
  FIRST_RELEASE_TABLES,
  applySchema,
  dropDatabase,
  freshDatabase,
  psql,
  withDatabase,
} from './first-release.js';
import { startExtraServer } from './raw-http.js';
import { PASSWORD, newClient, transactionRow, uniqueEmail, until } from './support.js';

const DATABASE = 'tallyvane_schema_writers';
// Enough that the scans of the three checks take about 2 s here.
const ROWS = 4_000_000;
const WRITERS = 8;
const NOTE = 'beside the upgrade';
let server;
let people;

beforeAll(async () => {
  freshDatabase(DATABASE);
  psql(DATABASE, '-c', FIRST_RELEASE_TABLES);
  const owner = psql(
    DATABASE,
    '-c',
    `INSERT INTO auth.users (email, encrypted_password) VALUES ('${uniqueEmail('ledger')}', '-') RETURNING id`,
  );
  // Without the foreign-key triggers, which every row would fire.
  psql(
    DATABASE,
    '-c',
    `SET session_replication_role = replica;
     INSERT INTO public.transactions (user_id, type, amount, category, note, date)
       SELECT '${owner}', 'expense', 1 + i % 100, 'Food', 'row ' || i, date '2024-01-01' + i % 365
         FROM generate_series(1, ${ROWS}) AS i`,
  );
  psql(DATABASE, '-c', FIRST_RELEASE_RULES);
  // As a database that has been in use is: vacuumed and analysed, so that
  // no autovacuum of the fresh rows holds the table when the apply comes.
  psql(DATABASE, '-c', 'VACUUM (ANALYZE) public.transactions');

  server = await startExtraServer({
    TALLYVANE_BACKEND_DB: withDatabase(process.env.TALLYVANE_BACKEND_DB, DATABASE),
    TALLYVANE_BACKEND_STATEMENT_TIMEOUT: '1',
  });
  people = await Promise.all(
    Array.from({ length: WRITERS }, async (_, i) => {
      const client = newClient(server.url);
      const { data, error } = await client.auth.signUp({ email: uniqueEmail(`writer-${i}`), password: PASSWORD });
      if (error) throw error;
      return { client, userId: data.user.id };
    }),
  );
}, 120000);

afterAll(async () => {
  await server?.stop();
  dropDatabase(DATABASE);
});

// One person's ledger inserts until `running()` says stop.
async function keepInserting({ client, userId }, index, running, answers) {
  for (let round = 0; running(); round += 1) {
    const started = Date.now();
    const { status, error } = await client
      .from('transactions')
      .insert(transactionRow(userId, { note: `${NOTE} ${index}-${round}` }));
    answers.push({ status, code: error?.code, started, ended: Date.now() });
  }
}

describe('schema.sql over a first-release ledger of millions of rows', () => {
  it('validates its checks while writes with a 1 s statement timeout go on, failing none', async () => {
    const answers = [];
    let writing = true;
    const writers = people.map((person, i) => keepInserting(person, i, () => writing, answers));
    let applying;
    try {
      await until(() => answers.length >= 2 * WRITERS, 15000, 'every writer under way');
      const started = Date.now();
      await applySchema(DATABASE);
      applying = { started, ended: Date.now() };
    } finally {
      writing = false;
      await Promise.all(writers);
    }

    expect({
      failed: answers.filter(({ status }) => status !== 201).map(({ status, code }) => `${status} ${code}`),
      stored: Number(psql(DATABASE, '-c', `SELECT count(*) FROM public.transactions WHERE note LIKE '${NOTE} %'`)),
      // Every check was validated, so each scan ran beside the writes.
      notValidated: psql(
        DATABASE,
        '-c',
        `SELECT string_agg(conname, ', ') FROM pg_constraint
          WHERE contype = 'c' AND NOT convalidated AND conrelid = 'public.transactions'::regclass`,
      ),
    }).toEqual({ failed: [], stored: answers.length, notValidated: '' });
    // Writes went on all through the apply.
    const during = answers.filter(({ started, ended }) => started > applying.started && ended < applying.ended);
    expect(during.length).toBeGreaterThan(WRITERS);
  }, 60000);
});
