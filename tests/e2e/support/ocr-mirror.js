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
