// One OCR pass read as a receipt, its score, and the choice between passes.
import { AppState } from '../frame/state.js';
import { normalizeText } from '../recognition/text-matching.js';
import { normalizeCategory } from '../recognition/categories.js';
import { detectMerchant, receiptLines } from '../recognition/merchants.js';
import { suggestCategory } from '../recognition/category-rules.js';
import { lookupRememberedCategory } from '../recognition/category-memory.js';
import { extractAmount, extractDate, extractVat, containsDate } from './field-extraction.js';

/**
 * @typedef {import('./scan-modes.js').ScanModeKey} ScanModeKey
 * @typedef {import('../recognition/categories.js').CategoryName} CategoryName
 *
 * One OCR pass read as a receipt.
 * @typedef {object} ReceiptReading
 * @property {ScanModeKey} mode
 * @property {string} text as the engine returned it ('' when it returned none)
 * @property {number | null} amount above 0, or null when no total was found
 * @property {string} date YYYY-MM-DD
 * @property {string} merchant possibly empty
 * @property {CategoryName} category
 * @property {string} note
 * @property {number} score from -6 to 27
 *
 * The receipt under review.
 * @typedef {object} ReceiptDraft
 * @property {string} amount two decimals ('12.50') or '', then whatever the field holds
 * @property {CategoryName} category
 * @property {string} note
 * @property {string} date YYYY-MM-DD
 * @property {string} merchant remembered with the category when the receipt is saved
 */

// What each finding adds to a reading's score.
const SCORE = Object.freeze({
  amount: 8,
  merchant: 5,
  date: 3,
  vat: 1,
  knownCategory: 3,
  rememberedCategory: 4,
  longText: 2,
  mediumText: 1,
  manyLines: 1,
  noText: -6,
});
const LONG_TEXT = 80;
const MEDIUM_TEXT = 30;
const MANY_LINES = 4;

/**
 * The note of a scanned receipt; its part before "|" names the merchant.
 * @param {string} merchant
 * @param {string} category
 * @param {number | null} vat
 */
export function buildReceiptNote(merchant, category, vat) {
  const normalized = normalizeCategory(category);
  const fallback = normalized === 'Other' ? 'Scanned receipt' : `${normalized} receipt`;
  const base = String(merchant ?? '').trim() || fallback;
  return vat === null || vat === undefined ? base : `${base} | VAT ${vat.toFixed(2)}`;
}

/**
 * How much a reading looks like a whole receipt.
 * @param {{ text: string, amount: number | null, merchant: string, vat: number | null,
 *   category: string, remembered: boolean }} found
 */
export function scoreReceiptReading({ text, amount, merchant, vat, category, remembered }) {
  const normalizedLength = normalizeText(text).length;
  let score = 0;
  if (amount !== null) score += SCORE.amount;
  if (merchant !== '') score += SCORE.merchant;
  if (containsDate(text)) score += SCORE.date;
  if (vat !== null) score += SCORE.vat;
  if (category !== 'Other') score += SCORE.knownCategory;
  if (remembered) score += SCORE.rememberedCategory;
  if (normalizedLength >= LONG_TEXT) score += SCORE.longText;
  else if (normalizedLength >= MEDIUM_TEXT) score += SCORE.mediumText;
  if (receiptLines(text).length >= MANY_LINES) score += SCORE.manyLines;
  if (normalizedLength === 0) score += SCORE.noText;
  return score;
}

/**
 * @param {ScanModeKey} mode
 * @param {string | null | undefined} recognised the engine's text; none counts as ''
 * @returns {ReceiptReading}
 */
export function buildReceiptReading(mode, recognised) {
  const text = recognised ?? '';
  const amount = extractAmount(text);
  const date = extractDate(text);
  const vat = extractVat(text);
  const merchant = detectMerchant(text);
  const remembered = merchant === '' ? null : lookupRememberedCategory(merchant);
  const category = normalizeCategory(remembered ?? suggestCategory(text, merchant));
  const note = buildReceiptNote(merchant, category, vat);
  const score = scoreReceiptReading({ text, amount, merchant, vat, category, remembered: remembered !== null });
  return { mode, text, amount, date, merchant, category, note, score };
}

/** Whether reading a should be chosen over reading b. */
function beats(a, b) {
  if (a.score !== b.score) return a.score > b.score;
  if ((a.amount !== null) !== (b.amount !== null)) return a.amount !== null;
  return a.text.length > b.text.length;
}

/**
 * The reading the scan uses: highest score, then one with an amount, then the
 * longer text; on a full tie the earlier pass.
 * @param {ReceiptReading[]} readings in pass order, at least one
 * @returns {ReceiptReading}
 */
export function chooseBestReading(readings) {
  return readings.reduce((best, reading) => (beats(reading, best) ? reading : best));
}

/**
 * Fills the review draft from a reading.
 * @param {ReceiptReading} reading
 */
export function applyReadingToDraft(reading) {
  /** @type {ReceiptDraft} */
  const draft = {
    amount: reading.amount === null ? '' : reading.amount.toFixed(2),
    category: normalizeCategory(reading.category),
    note: reading.note,
    date: reading.date,
    merchant: reading.merchant,
  };
  AppState.receiptReviewDraft = draft;
}
