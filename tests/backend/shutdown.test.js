// Stopping once dropped answers: the loop ended as soon as stopping was
// set, the workers still committed the writes queued for them, and the
// sockets closed without the finished answers. A write that is stored must
// have been answered before the server exits.
import { expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import { adminQuery, newClient, PASSWORD, signedUpUser, transactionRow } from './support.js';

it('a stop in the middle of writes answers every write it committed', async () => {
  const person = await signedUpUser('stopped-writer');
  const server = await startExtraServer({});
  const client = newClient(server.url);
  await client.auth.signInWithPassword({ email: person.email, password: PASSWORD });

  const answered = [];
  let exited = null;
  let reached;
  const twoHundredAnswered = new Promise((resolve) => {
    reached = resolve;
  });
  // More writers than the server has workers, so that writes wait in its queue.
  const writer = async (name) => {
    for (let i = 0; exited === null; i += 1) {
      const note = `stop ${name}-${i}`;
      const { status } = await client.from('transactions').insert(transactionRow(person.userId, { note }));
      if (status === 201 && answered.push(note) === 200) reached();
    }
  };
  const writers = Array.from({ length: 48 }, (_, name) => writer(name));
  await twoHundredAnswered;

  exited = await server.stop();
  await Promise.all(writers);

  expect(exited).toBe(0);
  const stored = adminQuery(`SELECT note FROM public.transactions WHERE user_id = '${person.userId}'`).split('\n');
  expect(stored.sort()).toEqual([...answered].sort());
}, 60000);
