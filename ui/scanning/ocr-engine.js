// The OCR engine: a Tesseract worker for English whose worker script, engine
// core and model are fetched from OCR_CDN_BASE and run only once their
// digests have matched the ones this program carries. The verified files and
// the compiled core stay for the page's life; each scan's worker is new.
import tesseract from 'tesseract.js';
import { relaxedSimd, simd } from 'wasm-feature-detect';
import { OCR_CDN_BASE } from '../build-settings.js';
import { OCR_CORE_BUILDS, OCR_ENGLISH_MODEL, OCR_WORKER_SCRIPT } from './ocr-integrity.js';
import { downloadAllVerified } from './verified-download.js';
import { COMPILED_CORE_MESSAGE, ocrWorkerBootstrap } from './ocr-worker-bootstrap.js';

const DOWNLOAD_TIMEOUT_MS = 30000;
const READY_TIMEOUT_MS = 30000;

const FEATURE_TESTS = { relaxedSimd, simd };

/** @typedef {{ recognize(image: Blob | HTMLCanvasElement | OffscreenCanvas): Promise<string>, terminate(): Promise<void> }} OcrWorker */

// The same choice the client worker makes by itself for the LSTM-only mode.
async function chooseCoreBuild() {
  for (const build of OCR_CORE_BUILDS) {
    if (build.needs === null || (await FEATURE_TESTS[build.needs]())) return build;
  }
  throw new Error('no OCR engine core for this browser');
}

const cdnUrl = (file) => `${OCR_CDN_BASE.replace(/\/+$/, '')}${file.path}`;
const modelFolder = (url) => url.slice(0, url.lastIndexOf('/'));
const asError = (reason, prefix) => (reason instanceof Error ? reason : new Error(`${prefix}: ${reason ?? 'unknown'}`));

// The core script carries its WebAssembly as one base64 text.
const EMBEDDED_WASM = /"(AGFzbQ[A-Za-z0-9+/]*={0,2})"/;

function decodeBase64(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// What the page makes once from a verified file and keeps for its life, by
// the file's digest. null when it cannot be made here: the worker then does
// that work itself, as it would alone.
const madeFromVerified = new Map();

function keptForPage(kind, digest, make) {
  const key = `${kind} ${digest}`;
  let kept = madeFromVerified.get(key);
  if (!kept) {
    kept = make().catch(() => null);
    madeFromVerified.set(key, kept);
  }
  return kept;
}

// Each new worker instantiates this rather than compiling its own.
const compiledCore = (digest, coreBytes) =>
  keptForPage('compiled', digest, async () => {
    const embedded = EMBEDDED_WASM.exec(new TextDecoder().decode(coreBytes));
    return embedded ? WebAssembly.compile(decodeBase64(embedded[1])) : null;
  });

// The client worker inflates a gzipped model itself, far slower than the
// browser's own decompression.
const inflatedModel = (digest, modelBytes) =>
  keptForPage('inflated', digest, async () => {
    if (typeof DecompressionStream !== 'function') return null;
    const inflating = new Blob([modelBytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(inflating).blob();
  });

// The client spawns its Worker synchronously inside createWorker but hands it
// out only once the worker is ready; a worker that fails or never gets ready
// would be out of reach, so its construction is watched for this one call.
// The compiled core goes to each new worker before any message of the client.
function withSpawnedWorkers(start, core) {
  const PageWorker = globalThis.Worker;
  const spawned = [];
  globalThis.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      spawned.push(this);
      try {
        if (core) this.postMessage({ [COMPILED_CORE_MESSAGE]: core });
      } catch {
        // An engine that cannot hand a module to a worker: the worker compiles its own.
      }
    }
  };
  try {
    return { started: start(), spawned };
  } finally {
    globalThis.Worker = PageWorker;
  }
}

function deadline(ms, message) {
  let timer;
  const expired = new Promise((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error(message)), ms);
  });
  return { expired, clear: () => clearTimeout(timer) };
}

/**
 * Starts a worker for "eng" in the client's default (LSTM-only) mode. Fails
 * with an Error when a file cannot be fetched, fails its integrity check, or
 * the worker does not get ready in time; the worker is gone then.
 * @param {{ downloadTimeoutMs?: number, readyTimeoutMs?: number }} [limits]
 * @returns {Promise<OcrWorker>}
 */
export async function createOcrWorker({
  downloadTimeoutMs = DOWNLOAD_TIMEOUT_MS,
  readyTimeoutMs = READY_TIMEOUT_MS,
} = {}) {
  const core = await chooseCoreBuild();
  const files = [OCR_WORKER_SCRIPT, core, OCR_ENGLISH_MODEL].map((file) => ({
    url: cdnUrl(file),
    digest: file.digest,
  }));
  const [workerBytes, coreBytes, modelBytes] = await downloadAllVerified(files, downloadTimeoutMs);
  const [compiled, inflated] = await Promise.all([
    compiledCore(core.digest, coreBytes),
    inflatedModel(OCR_ENGLISH_MODEL.digest, modelBytes),
  ]);

  const blobUrl = (bytes, type) => URL.createObjectURL(new Blob([bytes], { type }));
  const urls = {
    coreUrl: blobUrl(coreBytes, 'text/javascript'),
    workerScriptUrl: blobUrl(workerBytes, 'text/javascript'),
    modelUrl: files[2].url,
    verifiedModelUrl: inflated ? URL.createObjectURL(inflated) : blobUrl(modelBytes, 'application/gzip'),
  };
  const bootstrapUrl = blobUrl(ocrWorkerBootstrap(urls), 'text/javascript');

  // The client reports a failed start step only through errorHandler.
  let reportStartFailure;
  const startFailed = new Promise((_resolve, reject) => {
    reportStartFailure = (data) => reject(asError(data, 'OCR engine failed to start'));
  });
  const ready = deadline(readyTimeoutMs, `OCR engine not ready within ${readyTimeoutMs} ms`);
  let spawned = [];
  let client;
  try {
    const spawn = withSpawnedWorkers(
      () =>
        tesseract.createWorker('eng', tesseract.OEM.LSTM_ONLY, {
          workerPath: bootstrapUrl,
          workerBlobURL: false,
          langPath: modelFolder(urls.modelUrl),
          // A cached model would be used without being checked again.
          cacheMethod: 'none',
          errorHandler: (data) => reportStartFailure?.(data),
        }),
      compiled,
    );
    spawned = spawn.spawned;
    client = await Promise.race([
      spawn.started.catch((reason) => Promise.reject(asError(reason, 'OCR engine failed to start'))),
      startFailed,
      ready.expired,
    ]);
  } catch (error) {
    for (const worker of spawned) worker.terminate();
    throw error;
  } finally {
    ready.clear();
    reportStartFailure = null;
    startFailed.catch(() => {});
    for (const url of [bootstrapUrl, urls.coreUrl, urls.workerScriptUrl, urls.verifiedModelUrl])
      URL.revokeObjectURL(url);
  }

  return {
    async recognize(image) {
      try {
        const { data } = await client.recognize(image);
        return data?.text ?? '';
      } catch (reason) {
        throw asError(reason, 'OCR recognition failed');
      }
    },
    terminate: () => client.terminate(),
  };
}
