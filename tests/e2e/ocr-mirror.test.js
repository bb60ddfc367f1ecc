import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// A second mirror on a free port, as a user's browser would talk to it.
const ROOT = path.resolve(import.meta.dirname, '../..');
const fromPackage = (file) => readFileSync(path.join(ROOT, 'node_modules', file));

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

let base;
let mirror;
beforeAll(async () => {
  base = `http://127.0.0.1:${await freePort()}`;
  mirror = spawn(process.execPath, [path.join(ROOT, 'scripts/ocr-mirror.mjs'), base], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    mirror.stdout.once('data', resolve);
    mirror.once('exit', (code) => reject(new Error(`mirror exited with ${code}`)));
  });
});
afterAll(() => mirror?.kill());

// Raw paths, so that dot segments reach the server as sent.
function get(rawPath, method = 'GET') {
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(new URL(base).port), '127.0.0.1');
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('end', () => {
      const raw = Buffer.concat(chunks);
      const split = raw.indexOf('\r\n\r\n');
      const [statusLine, ...headerLines] = raw.subarray(0, split).toString('latin1').split('\r\n');
      const headers = Object.fromEntries(
        headerLines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]),
      );
      resolve({ status: Number(statusLine.split(' ')[1]), headers, body: raw.subarray(split + 4) });
    });
    socket.on('error', reject);
    socket.write(
      `${method} ${rawPath} HTTP/1.1\r\nHost: mirror\r\nOrigin: webui://localhost\r\nConnection: close\r\n\r\n`,
    );
  });
}

describe('the local OCR mirror', () => {
  const SERVED = [
    {
      path: '/npm/tesseract.js@v7.0.0/dist/worker.min.js',
      file: 'tesseract.js/dist/worker.min.js',
      type: 'text/javascript; charset=utf-8',
    },
    {
      path: '/npm/tesseract.js@7.0.0/dist/worker.min.js',
      file: 'tesseract.js/dist/worker.min.js',
      type: 'text/javascript; charset=utf-8',
    },
    {
      path: '/npm/tesseract.js-core@v7.0.0/tesseract-core-simd-lstm.wasm',
      file: 'tesseract.js-core/tesseract-core-simd-lstm.wasm',
      type: 'application/wasm',
    },
    {
      path: '/npm/@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz',
      file: '@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz',
      type: 'application/gzip',
    },
    {
      path: '/npm/@tesseract.js-data/eng@1.0.0/4.0.0_best_int/eng.traineddata.gz',
      file: '@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz',
      type: 'application/gzip',
    },
    {
      path: '/npm/tesseract.js-core/package.json',
      file: 'tesseract.js-core/package.json',
      type: 'application/json; charset=utf-8',
    },
  ];
  it.each(SERVED)('serves $path byte for byte, readable from any origin', async ({ path: urlPath, file, type }) => {
    const answer = await get(urlPath);
    expect(answer.status).toBe(200);
    expect(answer.headers['content-type']).toBe(type);
    expect(answer.headers['access-control-allow-origin']).toBe('*');
    expect(answer.body.equals(fromPackage(file))).toBe(true);
  });

  const REFUSED = [
    { why: 'another version', path: '/npm/tesseract.js@v6.0.0/dist/worker.min.js' },
    { why: 'a package that is not mirrored', path: '/npm/vite/package.json' },
    { why: 'a dot-dot segment', path: '/npm/tesseract.js/../vite/package.json' },
    { why: 'an encoded dot-dot segment', path: '/npm/tesseract.js/%2e%2e/vite/package.json' },
    { why: 'an encoded slash', path: '/npm/tesseract.js/dist%2f..%2f..%2fvite/package.json' },
    { why: 'an encoded backslash', path: '/npm/tesseract.js/dist%5c..%5c..%5cvite/package.json' },
    { why: 'a folder', path: '/npm/tesseract.js/dist' },
    { why: 'a path outside /npm/', path: '/etc/passwd' },
    { why: 'a missing file', path: '/npm/tesseract.js-core@v7.0.0/missing.wasm.js' },
  ];
  it.each(REFUSED)('answers 404 for $why, still readable cross-origin', async ({ path: urlPath }) => {
    const answer = await get(urlPath);
    expect(answer.status).toBe(404);
    expect(answer.headers['access-control-allow-origin']).toBe('*');
  });

  it('answers a preflight and refuses writes, both with the CORS header', async () => {
    const preflight = await get('/npm/tesseract.js/dist/worker.min.js', 'OPTIONS');
    expect(preflight.status).toBe(204);
    expect(preflight.headers['access-control-allow-origin']).toBe('*');
    expect(preflight.headers['access-control-allow-methods']).toContain('GET');
    const post = await get('/npm/tesseract.js/dist/worker.min.js', 'POST');
    expect(post.status).toBe(405);
    expect(post.headers['access-control-allow-origin']).toBe('*');
  });
});
