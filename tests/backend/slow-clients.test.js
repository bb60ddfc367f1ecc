// Slow and idle clients hold no worker: 48 connections trickling their
// header lines, 48 keep-alive clients or 3,000 silent connections once
// locked every other client out, each holding one of the 48 workers.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { connectMany, readAnswer, requestHead, startExtraServer } from './raw-http.js';
import { newClient, readLedger, signedUpUser, transactionRow } from './support.js';

// Writes a request head one byte every `everyMs`, never finishing within the test.
function trickle(sockets, everyMs) {
  const text = requestHead('GET', '/rest/v1/transactions?select=id', { 'X-Padding': 'p'.repeat(4000) });
  let sent = 0;
  const timer = setInterval(() => {
    for (const socket of sockets) if (!socket.destroyed) socket.write(text[sent % text.length]);
    sent += 1;
  }, everyMs);
  return () => clearInterval(timer);
}

const stillOpen = (sockets) => sockets.filter((socket) => !socket.destroyed).length;

describe('slow and idle clients', () => {
  let idle = [];
  let trickling = [];
  let stopTrickling = () => {};
  afterAll(() => {
    stopTrickling();
    for (const socket of [...idle, ...trickling]) socket.destroy();
  });

  it('a normal client is answered while 200 connections trickle and 3,000 say nothing', async () => {
    const person = await signedUpUser('beside-slow');
    idle = await connectMany(3000);
    // A hundred of them are keep-alive clients that had one answer and went quiet.
    await Promise.all(
      idle.slice(0, 100).map((socket) => {
        const answered = readAnswer(socket);
        socket.write(requestHead('GET', '/auth/v1/health'));
        return answered;
      }),
    );
    trickling = await connectMany(200);
    stopTrickling = trickle(trickling, 50);
    for (const socket of trickling) socket.on('data', () => {});

    // Locked out, one round took 46 s; how long a round takes is a figure
    // for `make bench`, so the bound here is only the lockout's scale.
    const started = performance.now();
    for (let i = 0; i < 6; i += 1) {
      const write = await person.client
        .from('transactions')
        .insert(transactionRow(person.userId, { note: `beside ${i}` }));
      const read = await readLedger(person.client, person.userId);
      const fresh = await newClient().auth.getUser();
      expect([write.error, read.error, read.data.length]).toEqual([null, null, i + 1]);
      expect(fresh.error.name).toBe('AuthSessionMissingError');
    }

    // Six rounds in well under one locked-out round.
    expect(performance.now() - started).toBeLessThan(30000);
    expect([stillOpen(idle), stillOpen(trickling)]).toEqual([3000, 200]);
  }, 60000);
});

describe('deadlines (a server with 1-second ones and room for 16 connections)', () => {
  let server;
  beforeAll(async () => {
    server = await startExtraServer({
      TALLYVANE_BACKEND_REQUEST_TIMEOUT: '1',
      TALLYVANE_BACKEND_IDLE_TIMEOUT: '1',
      TALLYVANE_BACKEND_MAX_CONNECTIONS: '16',
    });
  });
  afterAll(() => server?.stop());

  it('a head that does not arrive in time is answered 408 and the connection ends', async () => {
    const [socket] = await connectMany(1, server.url);
    const stop = trickle([socket], 20);
    const started = Date.now();

    const answer = await readAnswer(socket, 5000);
    stop();

    expect(answer.status).toBe(408);
    expect(Date.now() - started).toBeGreaterThanOrEqual(900);
    socket.destroy();
  });

  it('a connection that says nothing, or nothing more after an answer, is closed', async () => {
    const [silent, kept] = await connectMany(2, server.url);
    const answered = readAnswer(kept);
    kept.write(requestHead('GET', '/auth/v1/health'));
    expect((await answered).status).toBe(200);

    const closed = (socket) => new Promise((resolve) => socket.once('close', resolve));
    await Promise.all([closed(silent), closed(kept)]);
  });

  it('at the connection limit, the one waiting longest makes room for a new client', async () => {
    const sockets = await connectMany(16, server.url);
    const oneClosed = Promise.race(sockets.map((socket) => new Promise((resolve) => socket.once('close', resolve))));

    const { data, error } = await newClient(server.url).auth.signUp({
      email: `room-${Date.now()}@example.com`,
      password: 'roomy password',
    });

    expect(error).toBeNull();
    expect(data.session).not.toBeNull();
    await oneClosed;
    for (const socket of sockets) socket.destroy();
  });
});
