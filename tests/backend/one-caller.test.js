// One signed-up caller once stalled the pool for everyone: `select=*,*,…`
// turned a 1,000-row ledger into a 73.6 MiB answer that ran for 14–20 s, ten
// of them held every pooled connection, and another user's read waited
// 10–25 s. Repeated select entries are refused, every statement is bounded
// in time, and a read's answer in size.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  holdLocks,
  readLedger,
  signedInOn,
  signedUpUser,
  tableSnapshot,
  transactionRow,
  until,
  waitingFor,
} from './support.js';

// Holds a row lock until release().
const lockRow = (id) => holdLocks(`SELECT FROM public.transactions WHERE id = ${Number(id)} FOR UPDATE`);

describe('repeated select entries', () => {
  const cases = [
    { name: 'every column twice', select: '*,*' },
    { name: 'two hundred stars (a 428-byte URL)', select: Array(200).fill('*').join(',') },
    { name: 'a column and every column', select: 'note,*' },
    { name: 'one column twice', select: 'id,note,id' },
  ];

  it.each(cases)('$name: refused with 400', async ({ select }) => {
    const person = await signedUpUser('repeats');
    const { error, status } = await person.client.from('transactions').select(select);
    expect([status, error?.code]).toEqual([400, 'PGRST100']);
    expect(error.details).toContain('more than once');
  });

  it("ten at once leave another user's read answered", async () => {
    const [caller, other] = await Promise.all([signedUpUser('repeater'), signedUpUser('bystander')]);
    await caller.client
      .from('transactions')
      .insert(Array.from({ length: 1000 }, (_, i) => transactionRow(caller.userId, { note: `row ${i}` })));
    await other.client.from('transactions').insert(transactionRow(other.userId));
    const stars = Array(200).fill('*').join(',');

    const [read, ...repeats] = await Promise.all([
      readLedger(other.client, other.userId),
      ...Array.from({ length: 10 }, () => caller.client.from('transactions').select(stars)),
    ]);

    expect([read.error, read.data.length]).toEqual([null, 1]);
    expect(repeats.map((answer) => answer.status)).toEqual(Array(10).fill(400));
  }, 60000);
});

describe('a statement that would run on (a server with a 1-second statement timeout)', () => {
  let server;
  beforeAll(async () => {
    server = await startExtraServer({ TALLYVANE_BACKEND_STATEMENT_TIMEOUT: '1' });
  });
  afterAll(() => server?.stop());

  it("is cancelled and answered, and another user's read is answered meanwhile", async () => {
    const writer = await signedInOn(server.url, await signedUpUser('waiting-writer'));
    const reader = await signedInOn(server.url, await signedUpUser('reader'));
    const { data: row } = await writer.client
      .from('transactions')
      .insert(transactionRow(writer.userId))
      .select('id')
      .single();
    await reader.client.from('transactions').insert(transactionRow(reader.userId));

    const { holder, release } = await lockRow(row.id);
    try {
      // Ten updates wait on the lock, more than the pool has connections. A
      // query is sent only once awaited, so each is started here, and the
      // read goes out once they are held up in the database.
      const updates = Array.from({ length: 10 }, (_, i) =>
        Promise.resolve(
          writer.client
            .from('transactions')
            .update({ note: `blocked ${i}` })
            .eq('id', row.id),
        ),
      );
      await until(() => waitingFor(holder) > 0, 15000, 'an update waiting for the lock');
      const read = await readLedger(reader.client, reader.userId);
      expect([read.error, read.data.length]).toEqual([null, 1]);

      const answers = await Promise.all(updates);
      expect(answers.map((answer) => [answer.status, answer.error?.code])).toEqual(Array(10).fill([500, '57014']));
    } finally {
      await release();
    }
    // Nothing of the cancelled updates was written.
    const after = await readLedger(writer.client, writer.userId);
    expect(after.data.map((stored) => stored.note)).toEqual([transactionRow(writer.userId).note]);
  }, 60000);
});

describe('a large answer (a server that sends at most 64 KiB)', () => {
  let server;
  beforeAll(async () => {
    server = await startExtraServer({ TALLYVANE_BACKEND_MAX_ANSWER_KIB: '64' });
  });
  afterAll(() => server?.stop());

  it('is refused with its size, while a smaller read of the same rows is answered', async () => {
    const person = await signedInOn(server.url, await signedUpUser('large-ledger'));
    const rows = Array.from({ length: 1000 }, (_, i) => transactionRow(person.userId, { note: `row ${i}` }));
    const { error: written } = await person.client.from('transactions').insert(rows);
    expect(written).toBeNull();

    const whole = await readLedger(person.client, person.userId);
    expect([whole.status, whole.error?.code]).toEqual([500, '54000']);
    expect(whole.error.message).toContain('64 KiB');

    const one = await person.client.from('transactions').select('id, note').eq('note', 'row 7');
    expect([one.error, one.data.map((found) => found.note)]).toEqual([null, ['row 7']]);
  }, 60000);

  // Writes asked for their rows answered them whole, however large.
  it('of a write is refused the same way, and the write is rolled back', async () => {
    const person = await signedInOn(server.url, await signedUpUser('large-write'));
    const rows = Array.from({ length: 1000 }, (_, i) => transactionRow(person.userId, { note: `row ${i}` }));
    await person.client.from('transactions').insert(rows);
    const before = tableSnapshot();

    const writes = {
      update: () => person.client.from('transactions').update({ category: 'Moved' }).eq('user_id', person.userId).select(),
      delete: () => person.client.from('transactions').delete().eq('user_id', person.userId).select(),
      insert: () => person.client.from('transactions').insert(rows).select(),
    };
    for (const [name, write] of Object.entries(writes)) {
      const { status, error } = await write();
      expect([status, error?.code, error?.message], name).toEqual([500, '54000', expect.stringContaining('64 KiB')]);
    }
    expect(tableSnapshot()).toBe(before);

    const one = await person.client.from('transactions').update({ category: 'Moved' }).eq('note', 'row 7').select('note, category');
    expect([one.error, one.data]).toEqual([null, [{ note: 'row 7', category: 'Moved' }]]);
  }, 60000);
});
