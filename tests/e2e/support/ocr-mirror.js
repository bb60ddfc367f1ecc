import { configuredBase } from '../../../scripts/ocr-mirror.mjs';

/** The OCR network base the UI is built with, without a trailing slash. */
export function ocrCdnBase() {
  return configuredBase().replace(/\/+$/, '');
}

/** Fails with a hint when nothing answers on the OCR base. */
export async function requireOcrMirror() {
  const base = ocrCdnBase();
  try {
    await fetch(`${base}/npm/`);
  } catch {
    throw new Error(`nothing answers on ${base}: start the mirror with scripts/ocr-mirror.sh start`);
  }
  return base;
}

/** Changes one byte of every answer of the mirror for these file patterns. */
export function tamperWith(page, patterns) {
  return Promise.all(
    patterns.map((pattern) =>
      page.route(pattern, async (route) => {
        const response = await route.fetch();
        const body = await response.body();
        body[body.length >> 1] ^= 0x01;
        await route.fulfill({ response, body });
      }),
    ),
  );
}
