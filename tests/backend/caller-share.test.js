// One caller starved the others. A user with a legal 59 MB ledger sending
// 40 `select=*` reads at once made another user's 12 ms read take 18 s:
// each answer was built whole in the database before the answer bound
// refused it. 1,200 anonymous password sign-ins for unknown addresses made
// that read take 14 s: a hash each, first come, first served. Now a caller
// (a user, or the address of anonymous calls) runs on its share of the
// workers and so of the database connections, hashing on a share of its
// own, and a read stops as soon as its answer passes the bound.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PUBLISHABLE_KEY,
  bulkLedger,
  readLedger,
  signedInOn,
  signedUpUser,
  transactionRow,
  uniqueEmail,
} from './support.js';

// About 59 MB as JSON, in rows of 211 bytes.
const LEDGER_ROWS = 280000;
// The bystander's read; the old server took 14 to 18 s.
const BOUND_MS = 1000;

// Sends `count` requests of `flood` at once and, once a twentieth of them
// is answered (the server is at work on the flood, and this process is done
// sending it), the bystander's `read`. Resolves with that read's answer and
// time, how many of the flood were still unanswered when it came, and the
// flood's answers.
async function readBeside(flood, count, read) {
  let answered = 0;
  let underWay;
  const going = new Promise((resolve) => {
    underWay = resolve;
  });
  const answers = Array.from({ length: count }, () =>
    Promise.resolve(flood()).then((answer) => {
      answered += 1;
      if (answered >= count / 20) underWay();
      return answer;
    }),
  );
  await going;
  const sent = performance.now();
  const result = await read();
  const ms = performance.now() - sent;
  return { result, ms, unanswered: count - answered, answers: await Promise.all(answers) };
}

describe('beside one caller flooding the server (16 database connections, 32 workers)', () => {
  let server;
  let bystander;
  beforeAll(async () => {
    server = await startExtraServer({ TALLYVANE_BACKEND_DB_POOL: '16', TALLYVANE_BACKEND_THREADS: '32' });
    bystander = await signedInOn(server.url, await signedUpUser('bystander'));
    await bystander.client.from('transactions').insert(transactionRow(bystander.userId));
  });
  afterAll(() => server?.stop());

  const bystanderRead = () => readLedger(bystander.client, bystander.userId);

  it(`with 40 reads of a 59 MB ledger, another user's read is answered within ${BOUND_MS} ms`, async () => {
    const caller = await signedInOn(server.url, await signedUpUser('large-ledger'));
    bulkLedger(caller.userId, LEDGER_ROWS, 20);

    const { result, ms, unanswered, answers } = await readBeside(
      () => caller.client.from('transactions').select('*'),
      40,
      bystanderRead,
    );

    expect([result.error, result.data.length]).toEqual([null, 1]);
    expect(ms, `the read took ${Math.round(ms)} ms`).toBeLessThan(BOUND_MS);
    expect(unanswered, 'reads of the flood unanswered when the read was').toBeGreaterThan(0);
    expect(new Set(answers.map(({ status, error }) => `${status} ${error?.code}`))).toEqual(new Set(['500 54000']));
  }, 120000);

  it(`with 1,200 anonymous sign-ins for unknown addresses, another user's read is answered within ${BOUND_MS} ms`, async () => {
    const signIn = async () => {
      const answer = await fetch(`${server.url}/auth/v1/token?grant_type=password`, {
        method: 'POST',
        headers: { apikey: PUBLISHABLE_KEY, 'Content-Type': 'application/json' },
        body: JSON.stringify({ email: uniqueEmail('nobody'), password: 'not the password' }),
      });
      return `${answer.status} ${(await answer.json()).error_code}`;
    };

    const { result, ms, unanswered, answers } = await readBeside(signIn, 1200, bystanderRead);

    expect([result.error, result.data.length]).toEqual([null, 1]);
    expect(ms, `the read took ${Math.round(ms)} ms`).toBeLessThan(BOUND_MS);
    expect(unanswered, 'sign-ins unanswered when the read was').toBeGreaterThan(0);
    expect(new Set(answers)).toEqual(new Set(['400 invalid_credentials']));
  }, 180000);
});

// One user's 60 writes asking for their rows made another user's 1-row
// writes answer 503 "The server is busy" 15 times in 20: each write took
// its answer's room in the buffer budget when it was handed to the
// workers, so the flood queued behind its own caller held the whole budget.
describe("beside one caller's flood of writes asking for their rows (the default settings)", () => {
  const FLOOD = 60;
  const FLOOD_ROWS = 1500;

  it("another user's 1-row writes, one every 200 ms, are all answered 201", async () => {
    const caller = await signedUpUser('write-flood');
    const bystander = await signedUpUser('write-bystander');
    const rows = Array.from({ length: FLOOD_ROWS }, (_, i) => transactionRow(caller.userId, { amount: i + 1 }));

    let floodLeft = FLOOD;
    const flood = Array.from({ length: FLOOD }, () =>
      caller.client
        .from('transactions')
        .insert(rows)
        .select()
        .then((answer) => {
          floodLeft -= 1;
          return answer;
        }),
    );
    const writes = [];
    do {
      writes.push(
        bystander.client
          .from('transactions')
          .insert(transactionRow(bystander.userId))
          .select()
          .then(({ status, error, data }) => ({ status, error, rows: data?.length, floodLeft })),
      );
      await new Promise((resolve) => setTimeout(resolve, 200));
    } while (floodLeft > 0 || writes.length < 20);

    const answered = await Promise.all(writes);
    expect(answered.filter((write) => write.status !== 201)).toEqual([]);
    expect(answered.every((write) => write.rows === 1)).toBe(true);
    expect(answered.filter((write) => write.floodLeft > 0).length, 'writes answered during the flood').toBeGreaterThan(0);
    const floodAnswers = await Promise.all(flood);
    expect(new Set(floodAnswers.map(({ status, error, data }) => `${status} ${error?.code} ${data?.length}`))).toEqual(
      new Set([`201 undefined ${FLOOD_ROWS}`]),
    );
  }, 180000);
});
