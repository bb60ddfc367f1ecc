// Pulls the total, the date and the VAT out of OCR text, as recognised:
// letter case and punctuation as the engine returned them.
import { localTodayIsoDate } from '../frame/today.js';

// A comma is always taken as the decimal mark.
const AMOUNT_TOKEN = /\d+[.,]\d{2}/g;

// Tried in this order; the first positive labelled amount is the total.
const LABELLED_AMOUNTS = [
  /sale amount\s*(?:gbp|£)?\s*(\d+[.,]\d{2})/i,
  /mastercard\s*(?:gbp|£)?\s*(\d+[.,]\d{2})/i,
  /total\s*(?:gbp|£)?\s*(\d+[.,]\d{2})/i,
  /inc\.?\s*vat\s*(\d+[.,]\d{2})/i,
];

// Each turns its match into YYYY-MM-DD; the first pattern that matches wins.
const DATE_FORMS = [
  { pattern: /\b(\d{4})[-/.](\d{2})[-/.](\d{2})\b/, toIso: (m) => `${m[1]}-${m[2]}-${m[3]}` },
  { pattern: /\b(\d{2})[-/.](\d{2})[-/.](\d{4})\b/, toIso: (m) => `${m[3]}-${m[2]}-${m[1]}` },
  { pattern: /\b(\d{2})\/(\d{2})\/(\d{2})\b/, toIso: (m) => `20${m[3]}-${m[2]}-${m[1]}` },
];

// The 20 % row of a VAT summary: net, VAT, gross.
const VAT_ROW = /20%\s+(\d+[.,]\d{2})\s+(\d+[.,]\d{2})\s+(\d+[.,]\d{2})/i;

/** @param {string} token */
function readAmount(token) {
  return Number(token.replace(',', '.'));
}

/**
 * The receipt total: the first labelled amount above 0, else the largest
 * amount in the text.
 * @param {string} text
 * @returns {number | null}
 */
export function extractAmount(text) {
  for (const pattern of LABELLED_AMOUNTS) {
    const match = pattern.exec(text);
    if (match && readAmount(match[1]) > 0) return readAmount(match[1]);
  }
  const largest = (text.match(AMOUNT_TOKEN) ?? []).map(readAmount).reduce((a, b) => Math.max(a, b), 0);
  return largest > 0 ? largest : null;
}

/**
 * The receipt date as written (no calendar check), else today's date.
 * @param {string} text
 * @returns {string} YYYY-MM-DD
 */
export function extractDate(text) {
  for (const { pattern, toIso } of DATE_FORMS) {
    const match = pattern.exec(text);
    if (match) return toIso(match);
  }
  return localTodayIsoDate();
}

/** @param {string} text */
export function containsDate(text) {
  return DATE_FORMS.some(({ pattern }) => pattern.test(text));
}

/**
 * The VAT of the 20 % row, or null when the text has none.
 * @param {string} text
 * @returns {number | null}
 */
export function extractVat(text) {
  const match = VAT_ROW.exec(text);
  return match ? readAmount(match[2]) : null;
}
