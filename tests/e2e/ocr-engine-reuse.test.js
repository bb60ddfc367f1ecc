import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { requireOcrMirror, tamperWith } from './support/ocr-mirror.js';
import { drawReceiptPng } from './support/receipt-image.js';

// Scan after scan in one page: each scan has a worker of its own, started
// from the engine files verified by the first, which are never fetched again.
const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });
let mirror;
beforeAll(async () => {
  mirror = await requireOcrMirror();
});

const ENGINE_FILES = ['**/dist/worker.min.js', '**/tesseract-core-*', '**/eng.traineddata.gz'];
const fileOf = (path) => path.slice(path.lastIndexOf('/') + 1).replace(/^tesseract-core-.*/, 'core');

async function openAppPage() {
  const page = await app.browser.newPage();
  const seen = { workers: [], fetched: [] };
  page.on('worker', (worker) => seen.workers.push(worker));
  page.on('request', (request) => {
    if (request.url().startsWith(mirror)) seen.fetched.push(fileOf(request.url().slice(mirror.length)));
  });
  await page.goto(`${app.server.url}/index.html`);
  page.receipt = (await drawReceiptPng(page)).toString('base64');
  return { page, seen };
}

// One scan's engine use: a new worker, a reading of the receipt, the worker ended.
function scan(page) {
  return page.evaluate(async (base64) => {
    const { createOcrWorker } = await window.importModule('/ui/scanning/ocr-engine.js');
    let worker;
    try {
      worker = await createOcrWorker();
    } catch (error) {
      return { failed: error.message };
    }
    try {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const text = await worker.recognize(new File([bytes], 'receipt.png', { type: 'image/png' }));
      return { read: text.includes('TOTAL 2.15') };
    } finally {
      await worker.terminate();
    }
  }, page.receipt);
}

describe('the OCR engine across scans', () => {
  it('a later scan starts a new worker from the kept files, fetching none of them', async () => {
    const { page, seen } = await openAppPage();
    try {
      expect(await scan(page)).toEqual({ read: true });
      expect(seen.fetched.sort()).toEqual(['core', 'eng.traineddata.gz', 'worker.min.js']);
      // Anything fetched from now on would fail its check.
      await tamperWith(page, ENGINE_FILES);
      for (let i = 0; i < 2; i += 1) expect(await scan(page)).toEqual({ read: true });
      expect(seen.fetched).toHaveLength(3);
      expect(seen.workers).toHaveLength(3);
    } finally {
      await page.close();
    }
  });

  it.each([
    ['worker script', '**/dist/worker.min.js', 'worker.min.js'],
    ['engine core', '**/tesseract-core-*', 'core'],
    ['English model', '**/eng.traineddata.gz', 'eng.traineddata.gz'],
  ])(
    'the %s, when it failed its check, is fetched and checked again by the next scan',
    async (_file, pattern, name) => {
      const { page, seen } = await openAppPage();
      try {
        await tamperWith(page, [pattern]);
        for (let i = 0; i < 2; i += 1)
          expect(await scan(page)).toEqual({ failed: expect.stringMatching(/failed its integrity check$/) });
        expect(seen.workers).toEqual([]);
        await page.unrouteAll({ behavior: 'wait' });
        expect(await scan(page)).toEqual({ read: true });
        expect(seen.fetched.filter((file) => file === name)).toHaveLength(3);
        expect(seen.workers).toHaveLength(1);
      } finally {
        await page.close();
      }
    },
  );
});
