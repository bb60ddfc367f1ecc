// Downloads whose bytes are used only after their SHA-384 digest matched.
// Verified bytes are kept for the page's life, so a later download of the
// same file under the same digest is answered without fetching or checking
// again; a failed download or check keeps nothing.

/** @type {Map<string, { digest: string, bytes: ArrayBuffer }>} by URL */
const verifiedFiles = new Map();

async function sha384(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-384', bytes));
  return `sha384-${btoa(String.fromCharCode(...digest))}`;
}

const fileName = (url) => url.slice(url.lastIndexOf('/') + 1);

/**
 * Fetches `url` and completes with its bytes when their digest is `digest`
 * ('sha384-' and the base64 digest), or with the bytes kept from an earlier
 * such download of `url` under the same digest. Fails with an Error naming the file when
 * the fetch fails or is aborted through `signal`, the answer is not OK, or
 * the digest differs.
 * @param {string} url
 * @param {string} digest
 * @param {AbortSignal} signal
 * @returns {Promise<ArrayBuffer>}
 */
export async function downloadVerified(url, digest, signal) {
  const kept = verifiedFiles.get(url);
  // A copy each time: what a caller does to its bytes never reaches the kept ones.
  if (kept?.digest === digest) return kept.bytes.slice(0);
  const name = fileName(url);
  let bytes;
  try {
    const response = await fetch(url, { signal, credentials: 'omit' });
    if (!response.ok) throw new Error(`answered ${response.status}`);
    bytes = await response.arrayBuffer();
  } catch (error) {
    const reason = signal.aborted ? (signal.reason?.message ?? 'aborted') : error.message;
    throw new Error(`OCR download of ${name} failed: ${reason}`);
  }
  if ((await sha384(bytes)) !== digest) throw new Error(`OCR file ${name} failed its integrity check`);
  verifiedFiles.set(url, { digest, bytes: bytes.slice(0) });
  return bytes;
}

/**
 * Runs `downloadVerified` on every `{ url, digest }` at once under one
 * deadline; the first failure aborts the others and is the one reported.
 * @param {{ url: string, digest: string }[]} files
 * @param {number} timeoutMs
 * @returns {Promise<ArrayBuffer[]>}
 */
export async function downloadAllVerified(files, timeoutMs) {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(new Error(`no answer within ${timeoutMs} ms`)), timeoutMs);
  try {
    return await Promise.all(
      files.map(({ url, digest }) =>
        downloadVerified(url, digest, controller.signal).catch((error) => {
          controller.abort(error);
          throw error;
        }),
      ),
    );
  } finally {
    clearTimeout(timer);
  }
}
