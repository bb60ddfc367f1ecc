import { readFileSync } from 'node:fs';
import path from 'node:path';

const ENV_FILE = path.resolve(import.meta.dirname, '../../../config/.env');

/** The OCR network base the UI is built with (environment, else config/.env). */
export function ocrCdnBase() {
  if (process.env.VITE_OCR_CDN_BASE) return process.env.VITE_OCR_CDN_BASE.replace(/\/+$/, '');
  const line = readFileSync(ENV_FILE, 'utf8')
    .split('\n')
    .findLast((l) => l.startsWith('VITE_OCR_CDN_BASE='));
  return line.slice('VITE_OCR_CDN_BASE='.length).trim().replace(/\/+$/, '');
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
