import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { requireOcrMirror, tamperWith } from './support/ocr-mirror.js';
import { drawReceiptPng } from './support/receipt-image.js';
import { OCR_CORE_BUILDS, OCR_ENGLISH_MODEL, OCR_WORKER_SCRIPT } from '../../ui/scanning/ocr-integrity.js';

// The real engine in a page of the app, fetched from the local OCR mirror.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
let mirror;
beforeAll(async () => {
  mirror = await requireOcrMirror();
});

const CORE_PATTERN = '**/tesseract-core-*';
const FILE_ROUTES = [
  { file: 'worker script', pattern: '**/dist/worker.min.js', name: 'worker.min.js' },
  { file: 'engine core', pattern: CORE_PATTERN, name: 'tesseract-core-' },
  { file: 'English model', pattern: '**/eng.traineddata.gz', name: 'eng.traineddata.gz' },
];

async function openAppPage() {
  const page = await app.browser.newPage();
  const seen = { workers: [], mirrorPaths: [] };
  page.on('worker', (worker) => seen.workers.push(worker));
  page.on('request', (request) => {
    if (request.url().startsWith(mirror)) seen.mirrorPaths.push(request.url().slice(mirror.length));
  });
  await page.goto(`${app.server.url}/index.html`);
  await page.evaluate(() => window.importModule('/ui/scanning/ocr-engine.js'));
  return { page, seen };
}

// Stops the page's clock: a failure that waits on no deadline then comes at
// 0 ms, one that does at just the time the test lets pass, however busy the
// machine is.
async function stopClock(page) {
  await page.clock.install();
  await page.clock.pauseAt(Date.now() + 60_000);
}

// Starts a worker in the page (kept as window.ocrWorker) and answers how
// that went and how long it took by the page's clock.
function startWorker(page, limits) {
  return page.evaluate(async (lim) => {
    const { createOcrWorker } = await window.importModule('/ui/scanning/ocr-engine.js');
    const started = performance.now();
    try {
      window.ocrWorker = await createOcrWorker(lim);
      return { ok: true, ms: performance.now() - started };
    } catch (error) {
      return { ok: false, isError: error instanceof Error, message: error.message, ms: performance.now() - started };
    }
  }, limits);
}

describe('the OCR engine from the mirror', () => {
  it('reads a drawn receipt and fetches only the verified files, each once', async () => {
    const { page, seen } = await openAppPage();
    const png = (await drawReceiptPng(page)).toString('base64');
    expect(await startWorker(page)).toMatchObject({ ok: true });

    const text = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      return window.ocrWorker.recognize(new File([bytes], 'receipt.png', { type: 'image/png' }));
    }, png);
    expect(text).toContain('TESCO EXPRESS');
    expect(text).toContain('TOTAL 2.15');
    expect(text.split('\n')).toContain('20% 1.79 0.36 2.15');

    const corePaths = OCR_CORE_BUILDS.map((build) => build.path);
    expect(seen.mirrorPaths).toHaveLength(3);
    expect(seen.mirrorPaths).toEqual(expect.arrayContaining([OCR_WORKER_SCRIPT.path, OCR_ENGLISH_MODEL.path]));
    expect(corePaths).toContain(seen.mirrorPaths.find((p) => p.includes('tesseract-core-')));

    expect(seen.workers).toHaveLength(1);
    const closed = new Promise((resolve) => seen.workers[0].once('close', resolve));
    await page.evaluate(() => window.ocrWorker.terminate());
    await closed;
    await page.close();
  });

  it('answers the empty text for a blank image and fails a recognition of a non-image', async () => {
    const { page } = await openAppPage();
    const png = (await drawReceiptPng(page, { lines: [] })).toString('base64');
    expect(await startWorker(page)).toMatchObject({ ok: true });
    const outcomes = await page.evaluate(async (base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const attempt = (image) =>
        window.ocrWorker.recognize(image).then(
          (text) => ({ text }),
          (error) => ({ isError: error instanceof Error, message: error.message }),
        );
      const result = [
        await attempt(new File([bytes], 'blank.png')),
        await attempt(new File(['not an image'], 'notes.txt')),
      ];
      await window.ocrWorker.terminate();
      return result;
    }, png);
    expect(outcomes[0]).toEqual({ text: '' });
    expect(outcomes[1]).toMatchObject({
      isError: true,
      message: expect.stringMatching(/^OCR recognition failed: .*read image/),
    });
    await page.close();
  });

  it.each(FILE_ROUTES)(
    'one changed byte in the $file fails the start quickly and no worker is created',
    async ({ pattern, name }) => {
      const { page, seen } = await openAppPage();
      await stopClock(page);
      await tamperWith(page, [pattern]);
      const outcome = await startWorker(page);
      expect(outcome).toMatchObject({ ok: false, isError: true });
      expect(outcome.message).toMatch(new RegExp(`^OCR file ${name}.* failed its integrity check$`));
      expect(outcome.ms).toBe(0);
      expect(seen.workers).toEqual([]);
      await page.close();
    },
  );

  const MIRROR_FAULTS = [
    {
      fault: 'is unreachable',
      act: (route) => route.abort('connectionrefused'),
      expected: /^OCR download of worker\.min\.js failed: /,
    },
    {
      fault: 'answers 404',
      act: (route) =>
        route.fulfill({ status: 404, headers: { 'access-control-allow-origin': '*' }, body: 'not found' }),
      expected: /^OCR download of worker\.min\.js failed: answered 404$/,
    },
    {
      fault: 'never answers',
      act: () => {},
      limits: { downloadTimeoutMs: 500 },
      passes: 500,
      expected: /failed: no answer within 500 ms$/,
    },
  ];
  it.each(MIRROR_FAULTS)(
    'a mirror that $fault fails the start quickly, without a worker',
    async ({ act, limits, passes = 0, expected }) => {
      const { page, seen } = await openAppPage();
      await stopClock(page);
      let requested;
      const reached = new Promise((resolve) => (requested = resolve));
      await page.route('**/dist/worker.min.js', (route) => {
        requested();
        return act(route);
      });
      const started = startWorker(page, limits);
      // The deadline runs from before the request, so the time passes once the request is out.
      await reached;
      if (passes > 0) await page.clock.runFor(passes);
      const outcome = await started;
      expect(outcome).toMatchObject({ ok: false, isError: true });
      expect(outcome.message).toMatch(expected);
      expect(outcome.ms).toBe(passes);
      expect(seen.workers).toEqual([]);
      await page.close();
    },
  );

  // A stand-in for the page's Worker: `behaviour` decides what it does.
  const WORKER_FAULTS = [
    {
      fault: 'never becomes ready',
      behaviour: 'silent',
      passes: 400,
      expected: /^OCR engine not ready within 400 ms$/,
    },
    {
      fault: 'fails to start',
      behaviour: 'error',
      passes: 10,
      expected: /^OCR engine failed to start: importScripts failed$/,
    },
  ];
  it.each(WORKER_FAULTS)(
    'a worker that $fault fails the start in bounded time and is terminated',
    async ({ behaviour, passes, expected }) => {
      const { page } = await openAppPage();
      await stopClock(page);
      let made;
      const spawned = new Promise((resolve) => (made = resolve));
      await page.exposeFunction('workerMade', () => made());
      await page.evaluate((mode) => {
        window.fakeWorkers = [];
        window.Worker = class {
          constructor() {
            this.terminated = false;
            window.fakeWorkers.push(this);
            if (mode === 'error') setTimeout(() => this.onerror?.({ message: 'importScripts failed' }), 10);
            window.workerMade();
          }
          postMessage() {}
          terminate() {
            this.terminated = true;
          }
        };
      }, behaviour);
      const started = startWorker(page, { readyTimeoutMs: 400 });
      // The ready deadline is set before the worker is made.
      await spawned;
      await page.clock.runFor(passes);
      const outcome = await started;
      expect(outcome).toMatchObject({ ok: false, isError: true });
      expect(outcome.message).toMatch(expected);
      expect(outcome.ms).toBe(passes);
      expect(await page.evaluate(() => window.fakeWorkers.map((w) => w.terminated))).toEqual([true]);
      await page.close();
    },
  );
});
