// Memory was bounded per request but not in total: 1,000 connections each
// holding 960 KiB of a body raised the server by 1 GiB. One budget now
// covers the bodies being read and the answers not yet taken across all
// connections; a body past it is refused with 503 before it is read.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { backendAddress, connectMany, rawRequest, readAnswer, requestHead, startExtraServer } from './raw-http.js';
import { newClient, PASSWORD, readLedger, signedUpUser, until } from './support.js';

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
  const person = await signedUpUser('beside-bodies');
  const client = newClient(server.url);
  await client.auth.signInWithPassword({ email: person.email, password: PASSWORD });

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
