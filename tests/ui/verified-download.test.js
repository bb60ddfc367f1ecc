import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';

// Verified downloads are kept for the page's life: what is kept, what is not,
// and that what is kept is what was checked.
const ENGINE = 'https://mirror.test/npm/engine.js';
const MODEL = 'https://mirror.test/npm/model.gz';
const bytesOf = (text) => new TextEncoder().encode(text).buffer;
const textOf = (bytes) => new TextDecoder().decode(bytes);

async function digestOf(text) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-384', bytesOf(text)));
  return `sha384-${btoa(String.fromCharCode(...digest))}`;
}

let download;
let served;
let fetched;
beforeEach(async () => {
  // A fresh module: nothing kept from another test.
  vi.resetModules();
  download = await import('../../ui/scanning/verified-download.js');
  served = new Map();
  fetched = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url) => {
      fetched.push(url);
      return served.has(url) ? new Response(served.get(url)) : new Response('gone', { status: 404 });
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const get = (url, digest) => download.downloadVerified(url, digest, new AbortController().signal);
const outcome = (promise) =>
  promise.then(
    (bytes) => textOf(bytes),
    (error) => error.message,
  );

describe('verified downloads kept for the page', () => {
  it.each([
    {
      case: 'a verified file is answered again without a fetch',
      steps: [
        { serve: 'engine v1', digestOf: 'engine v1', expected: 'engine v1', fetches: 1 },
        { serve: 'tampered', digestOf: 'engine v1', expected: 'engine v1', fetches: 0 },
      ],
    },
    {
      case: 'a failed check keeps nothing: the next download fetches and checks again',
      steps: [
        {
          serve: 'tampered',
          digestOf: 'engine v1',
          expected: 'OCR file engine.js failed its integrity check',
          fetches: 1,
        },
        {
          serve: 'tampered',
          digestOf: 'engine v1',
          expected: 'OCR file engine.js failed its integrity check',
          fetches: 1,
        },
        { serve: 'engine v1', digestOf: 'engine v1', expected: 'engine v1', fetches: 1 },
      ],
    },
    {
      case: 'a failed fetch keeps nothing',
      steps: [
        { serve: null, digestOf: 'engine v1', expected: 'OCR download of engine.js failed: answered 404', fetches: 1 },
        { serve: 'engine v1', digestOf: 'engine v1', expected: 'engine v1', fetches: 1 },
      ],
    },
    {
      case: 'another digest is not answered by the kept bytes',
      steps: [
        { serve: 'engine v1', digestOf: 'engine v1', expected: 'engine v1', fetches: 1 },
        {
          serve: 'engine v1',
          digestOf: 'engine v2',
          expected: 'OCR file engine.js failed its integrity check',
          fetches: 1,
        },
        { serve: 'engine v2', digestOf: 'engine v2', expected: 'engine v2', fetches: 1 },
        { serve: 'tampered', digestOf: 'engine v2', expected: 'engine v2', fetches: 0 },
      ],
    },
  ])('$case', async ({ steps }) => {
    for (const step of steps) {
      if (step.serve === null) served.delete(ENGINE);
      else served.set(ENGINE, step.serve);
      fetched = [];
      const result = await outcome(get(ENGINE, await digestOf(step.digestOf)));
      expect({ result, fetches: fetched.length }).toEqual({ result: step.expected, fetches: step.fetches });
    }
  });

  it('what a caller does to its bytes never reaches the kept ones', async () => {
    served.set(ENGINE, 'engine v1');
    const digest = await digestOf('engine v1');
    for (let i = 0; i < 2; i += 1) {
      const bytes = new Uint8Array(await get(ENGINE, digest));
      expect(textOf(bytes)).toBe('engine v1');
      bytes.fill(0);
    }
    // Handed to a worker, the buffer is detached; the kept bytes are still whole.
    const moved = await get(ENGINE, digest);
    structuredClone(moved, { transfer: [moved] });
    expect(moved.byteLength).toBe(0);
    expect(textOf(await get(ENGINE, digest))).toBe('engine v1');
    expect(fetched).toEqual([ENGINE]);
  });

  it('one file failing a set keeps the others that were verified', async () => {
    vi.useFakeTimers();
    served.set(ENGINE, 'engine v1');
    served.set(MODEL, 'tampered');
    const files = [
      { url: ENGINE, digest: await digestOf('engine v1') },
      { url: MODEL, digest: await digestOf('model v1') },
    ];
    // The engine is fetched and checked before the model's answer comes.
    expect(await outcome(get(ENGINE, files[0].digest))).toBe('engine v1');
    await expect(download.downloadAllVerified(files, 30000)).rejects.toThrow(
      'OCR file model.gz failed its integrity check',
    );
    served.set(MODEL, 'model v1');
    fetched = [];
    const bytes = await download.downloadAllVerified(files, 30000);
    expect(bytes.map(textOf)).toEqual(['engine v1', 'model v1']);
    expect(fetched).toEqual([MODEL]);
  });
});
