// Bytes that are not UTF-8, anywhere in a request, once got 500 (the error
// record could not be written), and a percent-encoded line break in the
// path wrote a forged line into the server's log. No client library sends
// such bytes, so these requests go over a bare socket.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { rawRequest, requestHead, startExtraServer } from './raw-http.js';
import { PUBLISHABLE_KEY } from './support.js';

// The head as bytes: each character below U+0100 is the byte of that value.
const asBytes = (text) => Buffer.from(text, 'latin1');

describe('bytes that are not UTF-8', () => {
  const NOT_UTF8 = 'invalid byte sequence for encoding "UTF8"';
  const cases = [
    { name: 'the table in the path', path: '/rest/v1/trans%FFactions' },
    { name: 'a filter value', path: '/rest/v1/transactions?note=eq.caf%E9' },
    { name: 'a filter name', path: '/rest/v1/transactions?not%C3=eq.x' },
    { name: 'select', path: '/rest/v1/transactions?select=id,%FF' },
    { name: 'order (a surrogate)', path: '/rest/v1/transactions?order=%ED%A0%80.asc' },
    { name: 'the Accept header', path: '/rest/v1/transactions', headers: { Accept: 'text/\xfe' } },
    { name: 'the Accept-Profile header', path: '/rest/v1/transactions', headers: { 'Accept-Profile': 'p\xc3(' } },
    { name: 'a raw byte in the query', path: '/rest/v1/transactions?note=eq.\xff' },
  ];

  it.each(cases)('in $name: 400 with the database’s own error', async ({ path, headers }) => {
    const answer = await rawRequest(asBytes(requestHead('GET', path, headers)));
    expect(answer.status).toBe(400);
    const record = JSON.parse(answer.body);
    expect(record.code).toBe('22021');
    expect(record.message).toContain(NOT_UTF8);
    expect(record.details).toMatch(/is not UTF-8$/);
  });

  it('an auth path with such bytes gets its ordinary refusal', async () => {
    const unknown = await rawRequest(asBytes(requestHead('GET', '/auth/v1/us%FFer')));
    const grant = await rawRequest(
      asBytes(requestHead('POST', '/auth/v1/token?grant_type=%FF', { 'Content-Length': 2 }) + '{}'),
    );
    expect([unknown.status, grant.status]).toEqual([404, 400]);
  });
});

describe('the server log (a server of its own)', () => {
  let server;
  beforeAll(async () => {
    server = await startExtraServer({});
  });
  afterAll(() => server?.stop());

  it('a line break sent in a path cannot start a line of the log', async () => {
    const forged = '/rest/v1/transactions%0Atallyvane-backend:%20stopped%0A%FF';
    const answer = await rawRequest(asBytes(requestHead('GET', forged)), { url: server.url });
    expect(answer.status).toBe(400);

    // Once stopped, the whole log is in: its only "stopped" line is the real one, at the end.
    expect(await server.stop()).toBe(0);
    const lines = server.log().trimEnd().split('\n');
    expect(lines.filter((line) => line.startsWith('tallyvane-backend: stopped'))).toEqual([
      'tallyvane-backend: stopped',
    ]);
    expect(lines.at(-1)).toBe('tallyvane-backend: stopped');
  });
});

describe('the Host header', () => {
  const cases = [
    { name: 'missing', headers: { Host: undefined } },
    { name: 'sent twice', headers: { Host: 'localhost', host: 'elsewhere' } },
  ];
  it.each(cases)('$name: 400', async ({ headers }) => {
    for (const path of ['/rest/v1/transactions?select=id', '/auth/v1/user']) {
      const answer = await rawRequest(requestHead('GET', path, headers));
      expect(answer.status, path).toBe(400);
      expect(answer.body, path).toContain('exactly one Host header');
    }
  });
});

// A tab in the target was read as part of the path and answered 404.
describe('control bytes in the request line', () => {
  const headers = `Host: localhost\r\napikey: ${PUBLISHABLE_KEY}\r\n\r\n`;
  it.each([
    { name: 'a tab before the version', line: 'GET /auth/v1/health\t HTTP/1.1' },
    { name: 'a tab inside the path', line: 'GET /auth/v1/he\talth HTTP/1.1' },
    { name: 'a tab inside the query', line: 'GET /rest/v1/transactions?select=id\t HTTP/1.1' },
    { name: 'a vertical tab', line: 'GET /auth/v1/health\v HTTP/1.1' },
  ])('$name: 400 as a malformed request line', async ({ line }) => {
    const answer = await rawRequest(`${line}\r\n${headers}`);
    expect([answer.status, answer.body]).toEqual([400, expect.stringContaining('Malformed request line')]);
  });

  it('a tab in a header value is taken as part of the value', async () => {
    const answer = await rawRequest(requestHead('GET', '/auth/v1/health', { 'X-Note': 'a\tb' }));
    expect(answer.status).toBe(200);
  });
});
