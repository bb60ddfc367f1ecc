// Memory was bounded per request but not in total: 1,000 connections each
// holding 960 KiB of a body raised the server by 1 GiB. One budget now
// covers the bodies being read and the answers not yet taken across all
// connections; a body past it is refused with 503 before it is read.
// Later, write answers and heads still being read were found outside it:
// six unread 59 MB write answers took the server to 965 MiB, and 8,000
// connections 63 KiB into a head from 14 to 510 MiB.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { backendAddress, connectMany, rawRequest, readAnswer, requestHead, startExtraServer } from './raw-http.js';
import { PUBLISHABLE_KEY, bulkLedger, readLedger, signedInOn, signedUpUser, until } from './support.js';

const BUDGET_MIB = 32;
// The budget plus the server's own memory (code, pooled connections, 1,000
// connections' bookkeeping, the allocator's slack); without the budget the
// server grew by 1 GiB here.
const BOUND_MIB = BUDGET_MIB + 96;
const DECLARED = 960 * 1024;
const SENT = 900 * 1024;

// Peak resident memory of a process, in MiB.
function peakMib(pid) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8')
    .split('\n')
    .find((text) => text.startsWith('VmHWM:'));
  return Number(line.split(/\s+/)[1]) / 1024;
}

// Loopback sockets of `port` that still hold bytes in flight: unread at the
// server's end, or unsent at an open client's end.
function bytesInFlight(port) {
  return readFileSync('/proc/net/tcp', 'utf8')
    .trim()
    .split('\n')
    .slice(1)
    .map((line) => line.trim().split(/\s+/))
    .filter(([, local, remote, state, queues]) => {
      const [tx, rx] = queues.split(':').map((hex) => parseInt(hex, 16));
      const localPort = parseInt(local.split(':')[1], 16);
      const remotePort = parseInt(remote.split(':')[1], 16);
      return (localPort === port && rx > 0) || (remotePort === port && state === '01' && tx > 0);
    }).length;
}

// Sends the head and SENT bytes of a body that never ends; resolves with
// the answer's status when the server answers first, else null.
function sendLargeBody(socket) {
  return new Promise((resolve) => {
    let answered = null;
    readAnswer(socket, 120000).then(
      (answer) => {
        answered = answer.status;
        resolve(answered);
      },
      () => {},
    );
    socket.write(
      requestHead('POST', '/rest/v1/transactions', {
        'Content-Type': 'application/json',
        'Content-Length': DECLARED,
      }),
    );
    const chunk = Buffer.alloc(64 * 1024, 0x20);
    let written = 0;
    const more = () => {
      while (answered === null && !socket.destroyed && written < SENT) {
        written += chunk.length;
        if (!socket.write(chunk)) return socket.once('drain', more);
      }
      if (answered === null) socket.write('', () => resolve(null));
      return undefined;
    };
    more();
  });
}

let server;
let sockets = [];
beforeAll(async () => {
  server = await startExtraServer({ TALLYVANE_BACKEND_BUFFER_BUDGET_MIB: String(BUDGET_MIB) });
});
afterAll(async () => {
  for (const socket of sockets) socket.destroy();
  await server?.stop();
});

it(`1,000 connections sending 960 KiB bodies keep the server under ${BOUND_MIB} MiB, and small requests are answered`, async () => {
  const person = await signedInOn(server.url, await signedUpUser('beside-bodies'));
  const { client } = person;

  sockets = await connectMany(1000, server.url);
  const outcomes = await Promise.all(sockets.map(sendLargeBody));
  const { port } = backendAddress(server.url);
  await until(() => bytesInFlight(port) === 0, 120000, 'the server read what was sent');

  expect(peakMib(server.pid)).toBeLessThan(BOUND_MIB);
  // Answered bodies were refused as busy (or timed out unfinished); the rest are still being read.
  expect(outcomes.filter((status) => ![null, 503, 408].includes(status))).toEqual([]);

  const health = await rawRequest(requestHead('GET', '/auth/v1/health'), { url: server.url });
  const read = await readLedger(client, person.userId);
  expect([health.status, read.error, read.data]).toEqual([200, null, []]);
}, 180000);

// Reads an answer's first bytes and then stops reading, so that the rest
// stays with the server; whole() reads on to its end, and fails as soon as
// the connection ends short of it.
function heldAnswer(socket) {
  const chunks = [];
  let received = 0;
  let bodyStart = null;
  let end = Infinity;
  let closed = false;
  let waiter = null;
  let started;
  const status = new Promise((resolve) => {
    started = resolve;
  });
  const settle = () => {
    if (!waiter) return;
    if (received >= end) waiter.resolve(Buffer.concat(chunks).subarray(bodyStart, end).toString('utf8'));
    else if (closed) waiter.reject(new Error(`the connection ended ${received} bytes into the answer`));
  };
  socket.on('data', (chunk) => {
    chunks.push(chunk);
    received += chunk.length;
    if (chunks.length === 1) {
      socket.pause();
      started(Number(chunk.toString('latin1').split(' ')[1]));
    }
    // Only until the head is in, which is small: concatenating every chunk
    // of a large body would take seconds on a busy machine.
    if (bodyStart === null) {
      const text = Buffer.concat(chunks).toString('latin1');
      const headEnd = text.indexOf('\r\n\r\n');
      if (headEnd >= 0) {
        bodyStart = headEnd + 4;
        end = bodyStart + Number(/content-length: *(\d+)/i.exec(text.slice(0, headEnd))?.[1] ?? 0);
      }
    }
    settle();
  });
  socket.on('close', () => {
    closed = true;
    settle();
  });
  const whole = () =>
    new Promise((resolve, reject) => {
      waiter = { resolve, reject };
      socket.resume();
      settle();
    });
  return { status, whole };
}

// A server of its own with the budget (and `env`), for the tests of one
// block, and the sockets they open, destroyed afterwards.
function ownBudgetServer(env = {}) {
  const held = { server: null, sockets: [] };
  beforeAll(async () => {
    held.server = await startExtraServer({ TALLYVANE_BACKEND_BUFFER_BUDGET_MIB: String(BUDGET_MIB), ...env });
  });
  afterAll(async () => {
    for (const socket of held.sockets) socket.destroy();
    await held.server?.stop();
  });
  return held;
}

describe('write answers nobody takes (a 32 MiB budget)', () => {
  // Four pooled connections give a caller one at a time. Two updates of the
  // same rows side by side can deadlock in PostgreSQL itself (a row's new
  // version stays on its page or moves, so they lock in different orders),
  // and the victim's 500 would say nothing of the budget. The first answers
  // stay unread while the later updates run: on a busy machine the usual
  // 15 s to take an answer ran out, the server dropped them half sent, and
  // the test waited for their ends until its time-out. Here they are kept
  // for the whole of the test's 120 s.
  const held = ownBudgetServer({ TALLYVANE_BACKEND_DB_POOL: '4', TALLYVANE_BACKEND_REQUEST_TIMEOUT: '120' });
  const rows = 360;

  it(`40 updates asking for 7.3 MB of rows each keep the server under ${BOUND_MIB} MiB: those past the budget are refused unrun`, async () => {
    const { server: writeServer } = held;
    const person = await signedInOn(writeServer.url, await signedUpUser('unread-writes'));
    // Notes of 5,000 four-byte characters (the longest taken): 20 kB of
    // JSON a row, an answer under the 8 MiB bound and larger than what a
    // connection's socket buffers take (about 4 MB), so that an unread
    // answer stays in the server.
    bulkLedger(person.userId, rows, 5000, '\u{1F4B6}');
    const { access_token: token } = (await person.client.auth.getSession()).data.session;
    const body = JSON.stringify({ category: 'Bulk' });
    held.sockets = await connectMany(40, writeServer.url);

    const answers = held.sockets.map((socket) => {
      const answer = heldAnswer(socket);
      socket.write(
        requestHead('PATCH', '/rest/v1/transactions?category=eq.Bulk', {
          Authorization: `Bearer ${token}`,
          'Content-Type': 'application/json',
          Prefer: 'return=representation',
          'Content-Length': Buffer.byteLength(body),
        }) + body,
      );
      return answer;
    });
    const statuses = await Promise.all(answers.map((answer) => answer.status));

    expect(peakMib(writeServer.pid)).toBeLessThan(BOUND_MIB);
    expect(statuses.filter((status) => status === 200).length).toBeGreaterThan(0);
    expect(statuses.filter((status) => ![200, 503].includes(status))).toEqual([]);
    const texts = await Promise.all(answers.map((answer) => answer.whole()));
    for (const [i, text] of texts.entries()) {
      if (statuses[i] === 200) expect(JSON.parse(text)).toHaveLength(rows);
      else expect(JSON.parse(text).message).toMatch(/busy/);
    }
  }, 120000);
});

describe('request heads being read (a 32 MiB budget)', () => {
  const held = ownBudgetServer();

  it(`3,000 connections 63 KiB into a head keep the server under ${BOUND_MIB} MiB, and small requests are answered`, async () => {
    const { server: headServer } = held;
    const person = await signedInOn(headServer.url, await signedUpUser('beside-heads'));
    const head = `GET /rest/v1/transactions HTTP/1.1\r\nHost: localhost\r\napikey: ${PUBLISHABLE_KEY}\r\nX-Padding: ${'p'.repeat(63 * 1024)}`;
    held.sockets = await connectMany(3000, headServer.url);
    const refused = [];
    for (const socket of held.sockets) {
      readAnswer(socket, 120000).then(
        (answer) => refused.push(answer.status),
        () => {},
      );
      socket.write(head);
    }
    const { port } = backendAddress(headServer.url);
    await until(() => bytesInFlight(port) === 0, 120000, 'the server read what was sent');

    expect(peakMib(headServer.pid)).toBeLessThan(BOUND_MIB);
    // Heads that did not fit were refused as busy; the rest are still being read.
    expect(refused.filter((status) => status !== 503)).toEqual([]);

    const health = await rawRequest(requestHead('GET', '/auth/v1/health'), { url: headServer.url });
    const read = await readLedger(person.client, person.userId);
    expect([health.status, read.error, read.data]).toEqual([200, null, []]);
  }, 180000);
});
