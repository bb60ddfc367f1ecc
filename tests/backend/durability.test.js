// An answered write survives a crash: the database stopped hard (no
// checkpoint, no flush) in the middle of inserts once lost some that had
// been answered 201, because commits did not wait for the disk.
import { execFileSync } from 'node:child_process';
import { expect, it } from 'vitest';
import { adminQuery, signedUpUser, transactionRow } from './support.js';

const control = (command) =>
  execFileSync('bash', [process.env.TALLYVANE_BACKEND_CONTROL, command], { stdio: 'ignore' });

it('every insert answered 201 before the database stopped hard is there after the restart', async () => {
  const person = await signedUpUser('durable');
  const answered = [];
  let writing = true;
  const writer = async (name) => {
    for (let i = 0; writing; i += 1) {
      const note = `durable ${name}-${i}`;
      const { status } = await person.client.from('transactions').insert(transactionRow(person.userId, { note }));
      if (status === 201) answered.push(note);
    }
  };
  const writers = Array.from({ length: 8 }, (_, name) => writer(name));
  while (answered.length < 150) await new Promise((resolve) => setTimeout(resolve, 10));

  control('crash');
  writing = false;
  await Promise.all(writers);
  control('start');

  const stored = new Set(
    adminQuery(`SELECT note FROM public.transactions WHERE user_id = '${person.userId}'`).split('\n'),
  );
  expect(answered.filter((note) => !stored.has(note))).toEqual([]);
  // The server redials and goes on.
  const { error } = await person.client.from('transactions').insert(transactionRow(person.userId, { note: 'after' }));
  expect(error).toBeNull();
}, 60000);
