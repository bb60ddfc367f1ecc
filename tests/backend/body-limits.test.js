// The body limit (1 MiB) holds however a body is sent, while it is read: a
// chunked body once passed it (20 MiB stored with 201), and a 400 MB body
// without a key was read whole into memory before its 401.
import { readFileSync } from 'node:fs';
import { beforeAll, describe, expect, it } from 'vitest';
import { connect, rawRequest, readAnswer, requestHead, sendUntilAnswered } from './raw-http.js';
import { adminQuery, analyticsEvent, signedUpUser, tableSnapshot } from './support.js';

const MiB = 1024 * 1024;

function serverMemory() {
  const pid = readFileSync(process.env.TALLYVANE_BACKEND_PID_FILE, 'utf8').trim();
  const status = readFileSync(`/proc/${pid}/status`, 'utf8');
  const kib = (field) => Number(status.match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'))[1]);
  return { peak: kib('VmHWM') * 1024, now: kib('VmRSS') * 1024 };
}

// A JSON array of analytics rows, cut into chunks of `size` bytes, that
// never ends: the server must stop it.
function endlessRows(size) {
  const row = JSON.stringify(analyticsEvent({ metadata: { padding: 'x'.repeat(900) } }));
  const piece = Buffer.from(`${row},`.repeat(Math.ceil(size / (row.length + 1))).slice(0, size));
  let first = true;
  return () => {
    const data = first ? Buffer.concat([Buffer.from('['), piece.subarray(1)]) : piece;
    first = false;
    return data;
  };
}

const chunked = (next) => () => {
  const data = next();
  return Buffer.concat([Buffer.from(`${data.length.toString(16)}\r\n`), data, Buffer.from('\r\n')]);
};

let person;
beforeAll(async () => {
  person = await signedUpUser('limits');
});

describe('oversized bodies are refused while they are read', () => {
  it.each([
    {
      name: 'chunked, 64 MiB',
      framing: { 'Transfer-Encoding': 'chunked' },
      body: chunked(endlessRows(64 * 1024)),
      status: 413,
    },
    {
      name: 'chunked in 4 KiB chunks',
      framing: { 'Transfer-Encoding': 'chunked' },
      body: chunked(endlessRows(4096)),
      status: 413,
    },
    {
      name: 'Content-Length 64 MiB',
      framing: { 'Content-Length': String(64 * MiB) },
      body: endlessRows(64 * 1024),
      status: 413,
    },
    {
      name: 'chunked, without a key',
      framing: { 'Transfer-Encoding': 'chunked', apikey: undefined },
      body: chunked(endlessRows(64 * 1024)),
      status: 401,
    },
  ])('$name: $status, nothing stored, the rest of the body never read', async ({ framing, body, status }) => {
    const before = tableSnapshot();
    const memory = serverMemory();
    const head = requestHead('POST', '/rest/v1/app_analytics_events', {
      Authorization: `Bearer ${person.session.access_token}`,
      'Content-Type': 'application/json',
      ...framing,
    });

    const { answer, written } = await sendUntilAnswered(head, body, 64 * MiB);

    expect(answer.status).toBe(status);
    if (status === 413) expect(JSON.parse(answer.body).code).toBe('request_too_large');
    // The socket took what its buffers hold and the server drained before
    // closing; a server reading on would have taken all 64 MiB.
    expect(written).toBeLessThan(32 * MiB);
    expect(serverMemory().peak - memory.peak).toBeLessThan(16 * MiB);
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    { name: 'without a key', headers: { apikey: undefined }, status: 401 },
    { name: 'with a wrong key', headers: { apikey: 'sb_publishable_SomebodyElsesKey00000000000000' }, status: 401 },
    { name: 'over the limit', headers: {}, status: 413 },
    { name: 'to an unknown path', headers: {}, status: 404, path: '/rest/v2/transactions' },
  ])('a 400 MB body $name is answered $status from the head alone', async ({ headers, status, path }) => {
    const socket = await connect();
    socket.on('error', () => {});
    const answer = readAnswer(socket, 5000);

    socket.write(
      requestHead('POST', path ?? '/rest/v1/transactions', { 'Content-Length': String(400 * 1000 * 1000), ...headers }),
    );

    expect((await answer).status).toBe(status);
    socket.destroy();
  });

  it('a chunked body within the limit is read and stored', async () => {
    const rows = JSON.stringify([
      analyticsEvent({ event_name: 'chunked_ok' }),
      analyticsEvent({ event_name: 'chunked_ok' }),
    ]);
    const pieces = [rows.slice(0, 7), rows.slice(7, 300), rows.slice(300)];
    const body = pieces.map((piece) => `${Buffer.byteLength(piece).toString(16)};ext=1\r\n${piece}\r\n`).join('');
    const socket = await connect();
    const answer = readAnswer(socket);

    socket.write(
      `${requestHead(
        'POST',
        '/rest/v1/app_analytics_events?columns=%22device_id%22,%22session_id%22,%22event_name%22,%22app_platform%22',
        {
          'Content-Type': 'application/json',
          'Transfer-Encoding': 'chunked',
        },
      )}${body}0\r\nX-Trailer: ignored\r\n\r\n`,
    );

    expect((await answer).status).toBe(201);
    socket.destroy();
    expect(adminQuery("SELECT count(*) FROM public.app_analytics_events WHERE event_name = 'chunked_ok'")).toBe('2');
  });
});

describe('a chunked body', () => {
  // HTTP/1.0 has no chunked coding, and it was read as chunked all the same:
  // a proxy of that version in front reads that body to the close instead.
  it.each([
    { version: 'HTTP/1.1', status: 201, stored: '1' },
    { version: 'HTTP/1.0', status: 400, stored: '0' },
  ])('in $version: $status', async ({ version, status, stored }) => {
    const event = analyticsEvent();
    const body = JSON.stringify(event);
    const head = requestHead('POST', '/rest/v1/app_analytics_events', {
      'Content-Type': 'application/json',
      'Transfer-Encoding': 'chunked',
    }).replace(' HTTP/1.1\r\n', ` ${version}\r\n`);

    const answer = await rawRequest(`${head}${body.length.toString(16)}\r\n${body}\r\n0\r\n\r\n`);

    expect(answer.status).toBe(status);
    expect(adminQuery(`SELECT count(*) FROM public.app_analytics_events WHERE session_id = '${event.session_id}'`)).toBe(
      stored,
    );
  });
});
