// With the pooled database backends stopped (SIGSTOP), a read had no answer
// after 30 s: the statement timeout runs inside the stopped backend, and a
// busy connection had no deadline of its own. Past the statement timeout
// and a grace, the server now answers 503, cancels the statement and,
// when the cancel goes unanswered too, replaces the connection.
import { readFileSync } from 'node:fs';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PUBLISHABLE_KEY,
  parentOf,
  poolSessions,
  procStat,
  readLedger,
  signal,
  signedInOn,
  signedUpUser,
  stopDatabase,
  transactionRow,
  until,
} from './support.js';

const POOL = 'stuck-pool';
// The statement timeout (1 s), the grace (2 s), the cancel's (1 s) and a
// new connection's (2 s), with room for a busy machine.
const BOUND_MS = 10000;

// A server with a 1-second statement timeout and `size` pooled connections
// named `pool`.
const startStuckServer = (pool, size) =>
  startExtraServer({
    TALLYVANE_BACKEND_STATEMENT_TIMEOUT: '1',
    TALLYVANE_BACKEND_DB_POOL: String(size),
    // The last setting of a name counts: these backends are told apart from the others.
    TALLYVANE_BACKEND_DB: `${process.env.TALLYVANE_BACKEND_DB} application_name=${pool}`,
  });

describe('a stopped database backend (a 1-second statement timeout, two pooled connections)', () => {
  let server;
  let stopped = [];
  // Lets the stopped backends run on; after that their ids may be another's.
  const resume = () => {
    for (const pid of stopped.splice(0)) process.kill(pid, 'SIGCONT');
  };
  beforeAll(async () => {
    server = await startStuckServer(POOL, 2);
  });
  afterAll(async () => {
    resume();
    await server?.stop();
  });

  it('is answered 503 in bounded time, and the server works again once it runs on', async () => {
    const person = await signedInOn(server.url, await signedUpUser('stuck'));
    await person.client.from('transactions').insert(transactionRow(person.userId));
    const backends = poolSessions(POOL);
    expect(backends).toHaveLength(2);

    stopped = backends;
    for (const pid of backends) process.kill(pid, 'SIGSTOP');
    const started = performance.now();
    const during = await Promise.race([
      // Without the client's own retries, which would come back on the replaced connection.
      readLedger(person.client, person.userId).retry(false),
      new Promise((resolve) => setTimeout(() => resolve({ status: 'no answer' }), BOUND_MS)),
    ]);
    const ms = performance.now() - started;
    expect([during.status, during.error?.code]).toEqual([503, 'PGRST000']);
    expect(ms, `answered after ${Math.round(ms)} ms`).toBeLessThan(BOUND_MS);

    resume();
    // Every pooled connection answers again, whether it was replaced or only stopped.
    for (let i = 0; i < 4; i += 1) {
      const after = await readLedger(person.client, person.userId);
      expect([after.error, after.data.length], `read ${i}`).toEqual([null, 1]);
    }
    // The connection that missed its deadline is gone; its backend ends once it runs on.
    await until(
      () => poolSessions(POOL).filter((pid) => backends.includes(pid)).length < 2,
      10000,
      'a stopped backend ended',
    );
  }, 60000);
});

// Whether the stopped process `pid` has a SIGINT waiting: the database's
// cancel of its statement.
const cancelWaiting = (pid) => {
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const masks = [...status.matchAll(/^(?:SigPnd|ShdPnd):\s*([0-9a-f]+)$/gm)];
  return masks.some(([, mask]) => (BigInt(`0x${mask}`) & 2n) !== 0n);
};

// A BEGIN whose backend ran on after the cancel had begun a read-only
// transaction that nobody ended: the connection went back to the pool in
// it, and the next write was refused 405 25006.
describe('a stopped backend that runs on once its statement is cancelled (one pooled connection)', () => {
  const ONE = 'stuck-one';
  let server;
  let stopped;
  beforeAll(async () => {
    server = await startStuckServer(ONE, 1);
  });
  afterAll(async () => {
    if (stopped) process.kill(stopped, 'SIGCONT');
    await server?.stop();
  });

  it('leaves no transaction open on the connection: the next write is stored', async () => {
    const person = await signedInOn(server.url, await signedUpUser('stuck-one'));
    const [backend] = poolSessions(ONE);
    stopped = backend;
    process.kill(backend, 'SIGSTOP');
    const during = Promise.resolve(readLedger(person.client, person.userId).retry(false));
    // Runs on within the cancel's grace, so that the connection is kept.
    await until(() => cancelWaiting(backend), BOUND_MS, 'the statement cancelled');
    process.kill(backend, 'SIGCONT');
    stopped = undefined;
    expect([(await during).status]).toEqual([503]);

    const written = await person.client.from('transactions').insert(transactionRow(person.userId));
    expect([written.status, written.error?.code]).toEqual([201, undefined]);
    const after = await readLedger(person.client, person.userId);
    expect([after.error, after.data.length]).toEqual([null, 1]);
  }, 60000);
});

const exited = (pid) => [undefined, 'Z'].includes(procStat(pid)?.[0]);

// With the postmaster stopped as well, the cancel (PQcancel waits for the
// postmaster) and the reconnection after it waited without a deadline: a
// signed-in read and the user lookup had no answer in 40 s, a third request
// none in 20 s more.
describe('a stopped postmaster (a 1-second statement timeout)', () => {
  const FROZEN = 'frozen-pool';
  let server;
  let person;
  let stopped = [];
  const resume = () => {
    for (const pid of stopped.splice(0)) signal(pid, 'SIGCONT');
  };
  beforeAll(async () => {
    // Eight connections, so that a caller's share is two.
    server = await startStuckServer(FROZEN, 8);
    person = await signedInOn(server.url, await signedUpUser('frozen'));
    await person.client.from('transactions').insert(transactionRow(person.userId));
  });
  // Before anything else asks the database.
  afterEach(resume);
  afterAll(() => server?.stop());

  const answeredWithin = async (pending) => {
    const started = performance.now();
    const answer = await Promise.race([
      pending,
      new Promise((resolve) => setTimeout(() => resolve({ status: 'no answer' }), BOUND_MS)),
    ]);
    return { status: answer.status, ms: Math.round(performance.now() - started) };
  };
  // Without the client's own retries, which would wait again.
  const read = () => answeredWithin(readLedger(person.client, person.userId).retry(false));
  // Past the client library, whose session lock would queue it behind the read.
  const lookUp = () =>
    answeredWithin(
      fetch(`${server.url}/auth/v1/user`, {
        headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${person.session.access_token}` },
      }),
    );

  it.each([
    {
      name: 'with all its processes: the statement, its cancel and the new connection go unanswered',
      stop: (postmaster) => {
        stopped = stopDatabase(postmaster);
      },
    },
    {
      name: 'alone, after the sessions of the pool ended: the new connection goes unanswered',
      stop: async (postmaster, sessions) => {
        stopped = [postmaster];
        signal(postmaster, 'SIGSTOP');
        for (const pid of sessions) signal(pid, 'SIGTERM');
        await until(() => sessions.every(exited), BOUND_MS, 'the sessions ended');
      },
    },
  ])(
    '$name: answered 503 in time, and as before once it runs on',
    async ({ stop }) => {
      const sessions = poolSessions(FROZEN);
      expect(sessions).toHaveLength(8);
      await stop(parentOf(sessions[0]), sessions);

      const during = await Promise.all([read(), lookUp()]);
      const third = await read();
      expect([...during, third].map(({ status }) => status)).toEqual([503, 503, 503]);
      for (const { ms } of [...during, third]) expect(ms, `answered after ${ms} ms`).toBeLessThan(BOUND_MS);

      resume();
      // Several reads in turn reach the connections that were left broken as well.
      for (let i = 0; i < 4; i += 1) {
        const [after, user] = await Promise.all([
          readLedger(person.client, person.userId),
          person.client.auth.getUser(),
        ]);
        expect([after.error, after.data?.length, user.error, user.data.user?.id], `round ${i}`).toEqual([
          null,
          1,
          null,
          person.userId,
        ]);
      }
    },
    60000,
  );
});
