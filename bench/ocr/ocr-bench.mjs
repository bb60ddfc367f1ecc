// OCR benchmark: the web UI's engine in headless Chromium against Debian's
// native `tesseract` command on the same 1200×1600 receipt image. Prints
// figures; never judges them. Needs the local OCR mirror (make bench-ocr).
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { launchBrowser } from '../../tests/e2e/support/browser.js';
import { startDevServer } from '../../tests/e2e/support/dev-server.js';
import { requireOcrMirror } from '../../tests/e2e/support/ocr-mirror.js';
import { drawReceiptPng } from '../../tests/e2e/support/receipt-image.js';

const WIDTH = 1200;
const HEIGHT = 1600;
const NATIVE_RUNS = 5;
const PASS_RUNS = 3;
const SCAN_RUNS = 3;
const AIM = { pass: 1.5, scan: 2.5 };
const UI = path.resolve(import.meta.dirname, '../../ui/scanning');

const run = promisify(execFile);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function nativeMs(pngPath) {
  try {
    await run('tesseract', ['--version']);
  } catch {
    return null;
  }
  const times = [];
  // One warm-up run first: the model is read from disk once.
  for (let i = 0; i <= NATIVE_RUNS; i += 1) {
    const started = performance.now();
    await run('tesseract', [pngPath, 'stdout', '-l', 'eng']);
    if (i > 0) times.push(performance.now() - started);
  }
  return median(times);
}

// In the page, on fresh workers: whole scans as the pipeline runs them on
// this receipt (a second, "balanced" pass only when the first reading has no
// amount or the category "Other") and with both passes; the worker start and
// the first pass of each; then warm passes on a worker that has read once.
function browserFigures(page, png, { withBalanced, withReading }) {
  return page.evaluate(
    async ({ base64, passRuns, scanRuns, balanced, reading }) => {
      const { createOcrWorker } = await window.importModule('/ui/scanning/ocr-engine.js');
      const prepare =
        balanced && (await window.importModule('/ui/scanning/image-preparation.js')).preprocessReceiptImage;
      const read = reading && (await window.importModule('/ui/scanning/receipt-reading.js')).buildReceiptReading;
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const file = new File([bytes], 'receipt.png', { type: 'image/png' });
      const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
      const timed = async (fn) => {
        const started = performance.now();
        const value = await fn();
        return [value, performance.now() - started];
      };

      const figures = { start: [], firstPass: [], pipelineScan: [], twoPassScan: [], passesRun: 1 };
      async function scan(bothPasses) {
        const [, ms] = await timed(async () => {
          const [worker, startMs] = await timed(createOcrWorker);
          figures.start.push(startMs);
          try {
            const [text, passMs] = await timed(() => worker.recognize(file));
            figures.firstPass.push(passMs);
            figures.text = text;
            const first = read ? read('original', text) : null;
            const second = bothPasses || !first || first.amount === null || first.category === 'Other';
            if (prepare && second) {
              if (!bothPasses) figures.passesRun = 2;
              const balancedText = await worker.recognize(await prepare(file, 'balanced'));
              if (read) read('balanced', balancedText);
            }
          } finally {
            await worker.terminate();
          }
        });
        (bothPasses ? figures.twoPassScan : figures.pipelineScan).push(ms);
      }
      for (let i = 0; i < scanRuns; i += 1) {
        await scan(false);
        await scan(true);
      }

      const worker = await createOcrWorker();
      const warm = [];
      await worker.recognize(file);
      for (let i = 0; i < passRuns; i += 1) warm.push((await timed(() => worker.recognize(file)))[1]);
      await worker.terminate();

      return {
        text: figures.text,
        passesRun: figures.passesRun,
        startMs: median(figures.start),
        firstPassMs: median(figures.firstPass),
        warmPassMs: median(warm),
        pipelineScanMs: median(figures.pipelineScan),
        twoPassScanMs: median(figures.twoPassScan),
      };
    },
    {
      base64: png.toString('base64'),
      passRuns: PASS_RUNS,
      scanRuns: SCAN_RUNS,
      balanced: withBalanced,
      reading: withReading,
    },
  );
}

// A worker script whose bytes do not match its digest: how long until the
// start fails (the tests check that it fails, and that no engine code runs).
async function refusedStartMs(browser, url) {
  const page = await browser.newPage();
  try {
    await page.route('**/dist/worker.min.js', async (route) => {
      const response = await route.fetch();
      const body = Buffer.from(await response.body());
      body[body.length >> 1] ^= 1;
      await route.fulfill({ response, body });
    });
    await page.goto(url);
    const times = await page.evaluate(async (runs) => {
      const { createOcrWorker } = await window.importModule('/ui/scanning/ocr-engine.js');
      const times = [];
      for (let i = 0; i < runs; i += 1) {
        const started = performance.now();
        const worker = await createOcrWorker().catch(() => null);
        if (worker) {
          await worker.terminate();
          return null;
        }
        times.push(performance.now() - started);
      }
      return times;
    }, SCAN_RUNS);
    return times && median(times);
  } finally {
    await page.close();
  }
}

function row(label, ms, nativeAnchor, aim) {
  const ratio = nativeAnchor ? `${(ms / nativeAnchor).toFixed(2)}×` : 'n/a';
  const goal = aim ? ` (aim ≤ ${aim}×)` : '';
  return `  ${label.padEnd(54)} ${ms.toFixed(0).padStart(6)} ms   native ${nativeAnchor ? nativeAnchor.toFixed(0) : '-'} ms   ${ratio}${goal}`;
}

async function main() {
  await requireOcrMirror();
  const withBalanced = existsSync(path.join(UI, 'image-preparation.js'));
  const withReading = existsSync(path.join(UI, 'receipt-reading.js'));
  const folder = await mkdtemp(path.join(os.tmpdir(), 'tallyvane-ocr-bench-'));
  const server = await startDevServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.url}/index.html`);
    const png = await drawReceiptPng(page, { width: WIDTH, height: HEIGHT });
    const pngPath = path.join(folder, 'receipt.png');
    await writeFile(pngPath, png);

    const native = await nativeMs(pngPath);
    const figures = await browserFigures(page, png, { withBalanced, withReading });
    const refusedMs = await refusedStartMs(browser, `${server.url}/index.html`);

    console.log(`OCR benchmark: ${WIDTH}×${HEIGHT} receipt (${pngPath}, ${png.length} bytes)`);
    if (native === null)
      console.log('  native tesseract is not installed (scripts/install-deps.sh installs it): no ratios');
    else
      console.log(`  ${`native tesseract (median of ${NATIVE_RUNS})`.padEnd(54)} ${native.toFixed(0).padStart(6)} ms`);
    const runs = `median of ${SCAN_RUNS}`;
    console.log(row(`one pass, worker warm (median of ${PASS_RUNS})`, figures.warmPassMs, native, AIM.pass));
    console.log(row(`first pass of a new worker (${runs})`, figures.firstPassMs, native, AIM.pass));
    console.log(row(`worker start (${runs})`, figures.startMs, native));
    console.log(
      row(
        `whole scan, ${figures.passesRun} pass as the app runs it (${runs})`,
        figures.pipelineScanMs,
        native,
        AIM.scan,
      ),
    );
    if (withBalanced) console.log(row(`whole scan, both passes (${runs})`, figures.twoPassScanMs, native, AIM.scan));
    if (refusedMs === null) console.log('  a tampered worker script started: the integrity check did not refuse it');
    else
      console.log(
        `  ${`start refused, worker script tampered (${runs})`.padEnd(54)} ${refusedMs.toFixed(0).padStart(6)} ms`,
      );
    const parts = ['worker start', '"original" pass'];
    if (withBalanced) parts.push('"balanced" pass when needed');
    if (withReading) parts.push('readings');
    console.log(`  whole scan = ${parts.join(' + ')}, worker terminated`);
    if (!withBalanced) console.log('  (no image preparation module yet: the "balanced" pass is left out)');
    if (!withReading)
      console.log('  (no receipt reading module yet: the readings are left out and both passes always run)');
    console.log(
      `  text read: ${figures.text.includes('TOTAL 2.15') ? 'holds "TOTAL 2.15"' : JSON.stringify(figures.text)}`,
    );
  } finally {
    await browser.close();
    await server.close();
    await rm(folder, { recursive: true, force: true });
  }
}

await main();
