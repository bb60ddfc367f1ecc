// `scripts/local-backend.sh start` applies bootstrap.sql and schema.sql
// again over the existing database. While people wrote, that failed some of
// their writes with 500 40P01, and sometimes the apply itself: its IF NOT
// EXISTS statements locked tables even where all was in place, auth.users
// first, while an insert holds its own table and then reaches auth.users
// through its foreign key, and a sign-in holds auth.users while it hashes
// and then needs auth.sessions.
import { beforeAll, describe, expect, it } from 'vitest';
import {
  PASSWORD,
  adminQuery,
  analyticsEvent,
  control,
  holdLocks,
  signedUpUser,
  transactionRow,
  until,
  waitingFor,
} from './support.js';

const WRITERS = 16;
const APPLIES = 4;
const NOTE = 'reapply';

// The other writes of a round, in turn: each reaches auth.users as well.
const OTHER_WRITES = [
  {
    what: 'profile upsert',
    success: 201,
    send: ({ client, userId }, index) =>
      client.from('profiles').upsert({ id: userId, business_name: `Shop ${index}`, currency: 'GBP' }),
  },
  {
    what: 'analytics insert',
    success: 201,
    send: ({ client, userId }) => client.from('app_analytics_events').insert(analyticsEvent({ user_id: userId })),
  },
  {
    what: 'sign-in',
    success: 200,
    send: async ({ client, email }) => {
      const { error } = await client.auth.signInWithPassword({ email, password: PASSWORD });
      return { status: error ? error.status : 200, error };
    },
  },
];

// One person's writes until `running()` says stop: a ledger insert each
// round, then one of the other writes.
async function keepWriting(person, index, running, answers) {
  for (let round = 0; running(); round += 1) {
    const inserted = await person.client
      .from('transactions')
      .insert(transactionRow(person.userId, { note: `${NOTE} ${index}-${round}` }));
    answers.push({ what: 'insert', success: 201, status: inserted.status, code: inserted.error?.code });
    const { what, success, send } = OTHER_WRITES[round % OTHER_WRITES.length];
    const other = await send(person, index);
    answers.push({ what, success, status: other.status, code: other.error?.code });
  }
}

// Every table a request writes, held as a write holds it (reads and
// foreign-key checks take weaker locks still).
const WRITTEN_TABLES = [
  'public.transactions',
  'public.profiles',
  'public.app_analytics_events',
  'auth.users',
  'auth.sessions',
  'auth.refresh_tokens',
  'auth.rate_limits',
];

// A check and a policy as an earlier version might have left them: a looser
// bound on amounts, and every ledger row open to every signed-in reader.
const EARLIER_RULES = `
  ALTER TABLE public.transactions DROP CONSTRAINT transactions_amount_plain,
    ADD CONSTRAINT transactions_amount_plain CHECK (amount > 0 AND amount < 1e13);
  ALTER POLICY transactions_own_rows ON public.transactions USING (true)`;

describe('applying the schema again (start)', () => {
  let people;

  beforeAll(async () => {
    people = await Promise.all(Array.from({ length: WRITERS }, (_, i) => signedUpUser(`reapply-${i}`)));
  });

  it('unchanged, takes no lock that a write waits for: it ends while a write holds every table', async () => {
    const lock = await holdLocks(`LOCK TABLE ${WRITTEN_TABLES.join(', ')} IN ROW EXCLUSIVE MODE`);
    let applied = false;
    const apply = control('start').then(() => {
      applied = true;
    });
    let outcome;
    try {
      await until(() => applied || waitingFor(lock.holder) > 0, 30000, 'the apply ended or waited');
      outcome = applied ? 'applied' : 'waited for the write';
    } finally {
      await lock.release();
    }
    await apply;
    expect(outcome).toBe('applied');
  }, 60000);

  // Every other apply has a check and a policy to bring up to date.
  it('under sixteen people writing, fails no write and no apply: every insert is answered 201 and stored', async () => {
    const answers = [];
    const applies = [];
    let applying = true;
    const writers = people.map((person, i) => keepWriting(person, i, () => applying, answers));
    try {
      await until(() => answers.length >= 2 * WRITERS, 15000, 'every writer under way');
      for (let run = 0; run < APPLIES; run += 1) {
        const before = answers.length;
        if (run % 2 === 1) adminQuery(EARLIER_RULES);
        applies.push(
          await control('start').then(
            () => 'applied',
            (error) => error.message,
          ),
        );
        // Writes go on between one apply and the next.
        await until(() => answers.length > before, 15000, `writes after apply ${run + 1}`);
      }
    } finally {
      applying = false;
      await Promise.all(writers);
    }

    const inserts = answers.filter(({ what }) => what === 'insert').length;
    const [person] = people;
    const large = await person.client.from('transactions').insert(transactionRow(person.userId, { amount: 5e12 }));
    const read = await person.client.from('transactions').select('user_id');
    expect({
      applies,
      failed: answers.filter(({ status, success }) => status !== success),
      stored: Number(adminQuery(`SELECT count(*) FROM public.transactions WHERE note LIKE '${NOTE} %'`)),
      large: large.error?.code,
      othersRows: read.data.filter(({ user_id: owner }) => owner !== person.userId).length,
    }).toEqual({ applies: Array(APPLIES).fill('applied'), failed: [], stored: inserts, large: '23514', othersRows: 0 });
  }, 90000);
});
