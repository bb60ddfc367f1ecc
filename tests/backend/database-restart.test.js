// Once the database had ended the server's sessions (a restart, a failover,
// an idle timeout), the first use of each pooled connection failed though
// the database was up: reads and inserts answered 500 57P01, a sign-up 503.
// A connection lost before anything ran on it is dialled again and its
// transaction begun anew, whatever the error record said.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PASSWORD,
  adminQuery,
  control,
  holdLocks,
  newClient,
  poolSessions,
  readLedger,
  signedInOn,
  signedUpUser,
  transactionRow,
  uniqueEmail,
  until,
  waitingFor,
} from './support.js';

const POOL = 'restart-pool';
const POOL_SIZE = 8;

const read = (person) => readLedger(person.client, person.userId).retry(false);
const insert = (person) => person.client.from('transactions').insert(transactionRow(person.userId));
const answers = (results) => results.map(({ status, error }) => [status, error?.code ?? null]);

describe('the database ends the sessions of the pool (eight pooled connections)', () => {
  let server;
  let people;

  beforeAll(async () => {
    server = await startExtraServer({
      TALLYVANE_BACKEND_DB_POOL: String(POOL_SIZE),
      // The last setting of a name counts: these sessions are told apart from the other server's.
      TALLYVANE_BACKEND_DB: `${process.env.TALLYVANE_BACKEND_DB} application_name=${POOL}`,
    });
    // Four callers of two connections each: together they hold every pooled one.
    people = await Promise.all(
      [0, 1, 2, 3].map(async (i) => signedInOn(server.url, await signedUpUser(`restart-${i}`))),
    );
  });
  afterAll(() => server?.stop());

  // Two calls of each person at once while the ledger is locked, so that
  // every call holds a pooled connection of its own until all have begun:
  // each of the eight connections is used once.
  async function onEveryConnection(call) {
    const lock = await holdLocks('LOCK TABLE public.transactions IN ACCESS EXCLUSIVE MODE');
    let answered = 0;
    const calls = people
      .flatMap((person) => [call(person), call(person)])
      .map((pending) =>
        Promise.resolve(pending).finally(() => {
          answered += 1;
        }),
      );
    try {
      await until(() => answered + waitingFor(lock.holder) === POOL_SIZE, 15000, 'every call begun');
    } finally {
      await lock.release();
    }
    return answers(await Promise.all(calls));
  }

  const answeredAll = (status) => Array(POOL_SIZE).fill([status, null]);

  it('ended one by one (pg_terminate_backend on its role): every next read and insert is answered', async () => {
    expect(await onEveryConnection(read)).toEqual(answeredAll(200));
    const ended = poolSessions(POOL);
    expect(ended).toHaveLength(POOL_SIZE);

    adminQuery(
      `SELECT pg_terminate_backend(pid) FROM pg_stat_activity
        WHERE usename = 'authenticator' AND application_name = '${POOL}'`,
    );
    await until(() => !poolSessions(POOL).some((pid) => ended.includes(pid)), 10000, 'the sessions ended');

    expect(await onEveryConnection(read)).toEqual(answeredAll(200));
    expect(await onEveryConnection(insert)).toEqual(answeredAll(201));
    // Each connection was dialled again once: eight new sessions, none left over.
    const now = poolSessions(POOL);
    expect([now.length, now.filter((pid) => ended.includes(pid))]).toEqual([POOL_SIZE, []]);
  }, 60000);

  it('ended by a fast restart: a sign-up right after it, then every insert and read is answered', async () => {
    expect(await onEveryConnection(read)).toEqual(answeredAll(200));

    await control('restart');

    const signUp = await newClient(server.url).auth.signUp({ email: uniqueEmail('after-restart'), password: PASSWORD });
    expect([signUp.error?.status ?? null, signUp.data.user?.email]).toEqual([
      null,
      expect.stringContaining('after-restart'),
    ]);
    expect(await onEveryConnection(insert)).toEqual(answeredAll(201));
    expect(await onEveryConnection(read)).toEqual(answeredAll(200));
  }, 90000);
});
