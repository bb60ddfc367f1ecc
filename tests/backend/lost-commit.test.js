// When the database ended a session after writing its commit but before
// answering it (a backend ended, a restart, a crash at that moment), the
// write was answered 503 although it was stored, and the person saved it
// again. The server now asks the database what became of the transaction
// before it answers. Here the database holds every commit after writing
// it (it waits for a synchronous standby that never connects) while the
// session that made it is ended.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PASSWORD,
  TRANSACTION_COLUMNS,
  adminQuery,
  control,
  newClient,
  parentOf,
  signedInOn,
  signedUpUser,
  signal,
  stopDatabase,
  transactionRow,
  uniqueEmail,
  until,
} from './support.js';

const POOL = 'fate-pool';
const PROBE = 'fate-probe';
// A fault bound for what must come at once, not a figure.
const BOUND_MS = 15000;

const sessionsWaitingOnStandby = (name) =>
  adminQuery(`SELECT pid FROM pg_stat_activity WHERE application_name = '${name}' AND wait_event = 'SyncRep'`)
    .split('\n')
    .filter(Boolean)
    .map(Number);

// A write of the database superuser that leaves nothing behind (a message
// in the write-ahead log), in a session named PROBE: its commit waits while
// commits are held. Says whether psql has ended.
function probeWrite() {
  const psql = spawn(
    process.env.TALLYVANE_BACKEND_PSQL,
    [
      '-X',
      '-q',
      '-At',
      '-d',
      `${process.env.TALLYVANE_BACKEND_ADMIN_DB} application_name=${PROBE}`,
      '-c',
      "SELECT pg_logical_emit_message(true, 'tallyvane-probe', '')",
    ],
    { stdio: 'ignore' },
  );
  let ended = false;
  psql.once('close', () => {
    ended = true;
  });
  return () => ended;
}

// Runs `during` while the database holds every commit that writes, from
// when the hold is seen in force (a probe's commit waits) until the
// settings are restored, whatever happens; restored means a write commits
// again.
async function withCommitsHeld(during) {
  try {
    adminQuery("ALTER SYSTEM SET synchronous_standby_names = 'tallyvane_never_connects'");
    adminQuery('SELECT pg_reload_conf()');
    // The reload reaches the database's processes in their own time: a
    // probe that came before it commits at once, and another one follows.
    let probeEnded = probeWrite();
    let probe = [];
    await until(
      () => {
        if (probeEnded()) probeEnded = probeWrite();
        return (probe = sessionsWaitingOnStandby(PROBE)).length === 1;
      },
      BOUND_MS,
      'a commit held',
    );
    // A cancelled wait lets its commit answer.
    adminQuery(`SELECT pg_cancel_backend(${probe[0]})`);
    await until(probeEnded, BOUND_MS, 'the probe answered');
    await during();
  } finally {
    adminQuery('ALTER SYSTEM RESET synchronous_standby_names');
    adminQuery('SELECT pg_reload_conf()');
    // Waits are released with the setting, so this ends once the hold is gone.
    await until(probeWrite(), BOUND_MS, 'commits answered again');
  }
}

// The session of the server whose commit is being held.
async function heldSession() {
  let held = [];
  await until(() => (held = sessionsWaitingOnStandby(POOL)).length === 1, BOUND_MS, 'the write held');
  return held[0];
}

describe('a session ended after its commit was written, before its answer (two pooled connections)', () => {
  let server;
  let person;

  beforeAll(async () => {
    server = await startExtraServer({
      TALLYVANE_BACKEND_DB_POOL: '2',
      // Longer than any hold here: the statement timeout would end the wait itself.
      TALLYVANE_BACKEND_STATEMENT_TIMEOUT: '120',
      // The last setting of a name counts: these sessions are told apart from the other server's.
      TALLYVANE_BACKEND_DB: `${process.env.TALLYVANE_BACKEND_DB} application_name=${POOL}`,
    });
    person = await signedInOn(server.url, await signedUpUser('fate'));
  });
  afterAll(() => server?.stop());

  const insertAsking = (note) =>
    // Sent now: the builder sends only once it is awaited.
    Promise.resolve(
      person.client.from('transactions').insert(transactionRow(person.userId, { note })).select(TRANSACTION_COLUMNS),
    );
  const storedIds = (note) =>
    adminQuery(`SELECT string_agg(id::text, ',') FROM public.transactions WHERE note = '${note}'`);

  it('an insert asking for its row: answered 201 with that row, stored once', async () => {
    const note = `held insert ${randomUUID()}`;
    let answer;
    await withCommitsHeld(async () => {
      answer = insertAsking(note);
      adminQuery(`SELECT pg_terminate_backend(${await heldSession()})`);
    });
    const { status, error, data } = await answer;
    expect([status, error]).toEqual([201, null]);
    expect(data).toEqual([expect.objectContaining({ user_id: person.userId, note, amount: 12.5 })]);
    expect(storedIds(note)).toBe(String(data[0].id));
  }, 60000);

  it('a sign-up: answered with its session, one account, which signs in', async () => {
    const email = uniqueEmail('held-signup');
    const client = newClient(server.url);
    let answer;
    await withCommitsHeld(async () => {
      answer = client.auth.signUp({ email, password: PASSWORD });
      adminQuery(`SELECT pg_terminate_backend(${await heldSession()})`);
    });
    const { data, error } = await answer;
    expect([error, data.user?.email, typeof data.session?.access_token]).toEqual([null, email, 'string']);
    expect(adminQuery(`SELECT count(*) FROM auth.users WHERE email = '${email}'`)).toBe('1');
    // The session answered was stored with the account.
    const user = await client.auth.getUser();
    expect([user.error, user.data.user?.id]).toEqual([null, data.user.id]);
    const signedIn = await newClient(server.url).auth.signInWithPassword({ email, password: PASSWORD });
    expect([signedIn.error, signedIn.data.user?.id]).toEqual([null, data.user.id]);
  }, 60000);

  it('with the database out of reach once the session ended: answered 503 in bounded time, as before', async () => {
    const note = `held unknown ${randomUUID()}`;
    let answered;
    await withCommitsHeld(async () => {
      const answer = insertAsking(note);
      const held = await heldSession();
      // No new session can be had: the postmaster, which starts them, is stopped.
      const postmaster = parentOf(held);
      process.kill(postmaster, 'SIGSTOP');
      try {
        process.kill(held, 'SIGTERM'); // what pg_terminate_backend sends
        const started = performance.now();
        answered = await Promise.race([
          answer,
          new Promise((resolve) => setTimeout(() => resolve({ status: 'no answer' }), BOUND_MS)),
        ]);
        answered.ms = performance.now() - started;
      } finally {
        process.kill(postmaster, 'SIGCONT');
      }
    });
    expect([answered.status, answered.error?.code]).toEqual([503, 'PGRST000']);
    expect(answered.ms, `answered after ${Math.round(answered.ms)} ms`).toBeLessThan(BOUND_MS);
    // It had landed; only its answer could not say so.
    expect(storedIds(note)).toMatch(/^\d+$/);
    // The connection left broken serves the next write.
    const next = await insertAsking(`after ${note}`);
    expect([next.status, next.error]).toEqual([201, null]);
  }, 60000);

  // Recovery from a crash may give an id that no surviving record holds to
  // a new transaction, whose fate is then no answer for this one.
  it('ended by a crash of the database: answered 503, as before, though its commit survived', async () => {
    const note = `held crash ${randomUUID()}`;
    let answer;
    await withCommitsHeld(async () => {
      answer = insertAsking(note);
      await heldSession();
      // Read at the start only, so that the database comes back without the hold.
      adminQuery('ALTER SYSTEM RESET synchronous_standby_names');
      await control('crash');
      await control('start');
    });
    const { status, error } = await answer;
    expect([status, error?.code]).toEqual([503, 'PGRST000']);
    expect(storedIds(note)).toMatch(/^\d+$/);
  }, 60000);
});

// The look-up of a commit's fate must not stretch the bound of a stopped
// database: a commit held when every database process stops is answered
// within the statement timeout and its 5 s of graces (it took 5 s more).
describe('a commit held when the whole database stops (a 10-second statement timeout)', () => {
  const TIMEOUT_S = 10;
  // The server's own bound, and the test's time to see and stop the database.
  const WITHIN_MS = (TIMEOUT_S + 5) * 1000 + 2500;
  let server;
  let person;
  beforeAll(async () => {
    server = await startExtraServer({
      TALLYVANE_BACKEND_DB_POOL: '2',
      // Long enough to see the hold and stop the database before the timeout ends the wait.
      TALLYVANE_BACKEND_STATEMENT_TIMEOUT: String(TIMEOUT_S),
      TALLYVANE_BACKEND_DB: `${process.env.TALLYVANE_BACKEND_DB} application_name=${POOL}`,
    });
    person = await signedInOn(server.url, await signedUpUser('fate-frozen'));
  });
  afterAll(() => server?.stop());

  it('is answered 503 within the statement timeout and 5 s', async () => {
    let answered;
    await withCommitsHeld(async () => {
      const started = performance.now();
      const answer = person.client
        .from('transactions')
        .insert(transactionRow(person.userId, { note: `frozen ${randomUUID()}` }))
        .select(TRANSACTION_COLUMNS);
      const settled = Promise.resolve(answer);
      const stopped = stopDatabase(parentOf(await heldSession()));
      try {
        answered = await Promise.race([
          settled,
          new Promise((resolve) => setTimeout(() => resolve({ status: 'no answer' }), WITHIN_MS)),
        ]);
        answered.ms = performance.now() - started;
      } finally {
        for (const pid of stopped) signal(pid, 'SIGCONT');
      }
    });
    expect([answered.status, answered.error?.code]).toEqual([503, 'PGRST000']);
    expect(answered.ms, `answered after ${Math.round(answered.ms)} ms`).toBeLessThan(WITHIN_MS);
  }, 90000);
});
