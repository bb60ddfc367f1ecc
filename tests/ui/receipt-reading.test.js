import { describe, it, expect, beforeEach } from 'vitest';
import { TESCO_RECEIPT, BAKERY_RECEIPT } from '../fixtures/receipts.js';
import { AppState } from '../../ui/frame/state.js';
import {
  buildReceiptNote,
  buildReceiptReading,
  chooseBestReading,
  applyReadingToDraft,
} from '../../ui/scanning/receipt-reading.js';

const TESCO = TESCO_RECEIPT;
const BAKERY = BAKERY_RECEIPT;

beforeEach(() => {
  AppState.categoryMemory = new Map();
  AppState.loadedTransactions = [];
});

describe('buildReceiptNote', () => {
  it.each([
    ['Tesco', 'Food', 0.36, 'Tesco | VAT 0.36'],
    ['  Costa  ', 'Food', 0.5, 'Costa | VAT 0.50'],
    ['Costa', 'Food', 0, 'Costa | VAT 0.00'],
    ['', 'Food', null, 'Food receipt'],
    [' ', 'groceries', null, 'Food receipt'], // the category is normalised first
    ['', 'Other', 2, 'Scanned receipt | VAT 2.00'],
    ['', 'Misc', null, 'Scanned receipt'],
  ])('(%j, %j, %j) is %j', (merchant, category, vat, note) => {
    expect(buildReceiptNote(merchant, category, vat)).toBe(note);
  });
});

describe('buildReceiptReading', () => {
  it('reads the Tesco receipt and scores every finding', () => {
    expect(buildReceiptReading('original', TESCO)).toEqual({
      mode: 'original',
      text: TESCO,
      amount: 2.15,
      date: '2024-03-15',
      merchant: 'Tesco',
      category: 'Food',
      note: 'Tesco | VAT 0.36',
      score: 23,
    });
  });

  it('puts a remembered category ahead of the rules and scores it', () => {
    AppState.categoryMemory = new Map([['tesco', 'Shopping']]);
    const reading = buildReceiptReading('balanced', TESCO);
    expect(reading).toMatchObject({ mode: 'balanced', category: 'Shopping', note: 'Tesco | VAT 0.36', score: 27 });
  });

  it('finds a remembered category in the loaded history too', () => {
    AppState.loadedTransactions = [{ id: 1, note: 'Tesco | VAT 1.00', category: 'office', type: 'expense' }];
    expect(buildReceiptReading('original', TESCO)).toMatchObject({ category: 'Office', score: 27 });
  });

  it('scores a remembered "Other" for remembering but not as a category', () => {
    AppState.categoryMemory = new Map([['tesco', 'Other']]);
    expect(buildReceiptReading('original', TESCO)).toMatchObject({ category: 'Other', score: 24 });
  });

  it.each([
    [
      'the bakery receipt',
      BAKERY,
      { merchant: 'THE OLD BAKERY', amount: null, category: 'Other', note: 'THE OLD BAKERY', score: 5 },
    ],
    ['an empty pass', '', { merchant: '', amount: null, category: 'Other', note: 'Scanned receipt', score: -6 }],
    ['a pass of blanks and marks', ' \n ** \n !! ', { merchant: '**', category: 'Other', score: 5 - 6 }],
    ['a missing text', undefined, { text: '', merchant: '', note: 'Scanned receipt', score: -6 }],
  ])('reads %s', (_, text, expected) => {
    expect(buildReceiptReading('balanced', text)).toMatchObject(expected);
  });

  it.each([
    // 29 normalised characters, then 30; 80 earns 2 in place of 1.
    ['a'.repeat(29), 5],
    ['a'.repeat(30), 6],
    ['a'.repeat(79), 6],
    ['a'.repeat(80), 7],
    ['Cafe Rosa\nx\ny\nz', 5 + 3 + 1], // Food from "cafe", four lines
    ['Cafe Rosa\nx\n\ny', 5 + 3], // blank lines do not count
  ])('scores the length and lines of %j as %i', (text, score) => {
    expect(buildReceiptReading('original', text).score).toBe(score);
  });
});

describe('chooseBestReading', () => {
  const reading = (mode, score, amount, text) => ({ mode, score, amount, text });

  it.each([
    ['the higher score', [reading('original', 5, null, 'aa'), reading('balanced', 13, 1, 'a')], 'balanced'],
    [
      'the higher score even without an amount',
      [reading('original', 8, 1, 'a'), reading('balanced', 9, null, 'a')],
      'balanced',
    ],
    ['an amount on equal scores', [reading('original', 9, null, 'aaaa'), reading('balanced', 9, 2.5, 'a')], 'balanced'],
    ['the longer raw text', [reading('original', 9, 1, 'a b'), reading('balanced', 9, 2, 'ab  ')], 'balanced'],
    ['the first pass on a full tie', [reading('original', 9, 1, 'ab'), reading('balanced', 9, 2, 'cd')], 'original'],
    [
      'the first pass over an empty one',
      [reading('original', 5, null, 'x'), reading('balanced', -6, null, '')],
      'original',
    ],
    ['the only reading', [reading('original', -6, null, '')], 'original'],
  ])('prefers %s', (_, readings, mode) => {
    expect(chooseBestReading(readings).mode).toBe(mode);
  });
});

describe('applyReadingToDraft', () => {
  it.each([
    [2.15, '2.15'],
    [12.5, '12.50'],
    [7, '7.00'],
    [null, ''],
  ])('writes amount %j as %j', (amount, text) => {
    applyReadingToDraft({
      mode: 'original',
      text: '',
      amount,
      date: '2024-03-15',
      merchant: 'Tesco',
      category: 'Food',
      note: 'Tesco',
      score: 0,
    });
    expect(AppState.receiptReviewDraft).toEqual({
      amount: text,
      category: 'Food',
      note: 'Tesco',
      date: '2024-03-15',
      merchant: 'Tesco',
    });
  });

  it('normalises the category and replaces the whole draft', () => {
    const previous = { amount: '9.99', category: 'Fuel', note: 'old', date: '2020-01-01', merchant: 'Shell' };
    AppState.receiptReviewDraft = previous;
    applyReadingToDraft({ ...buildReceiptReading('original', BAKERY), category: 'groceries' });
    expect(AppState.receiptReviewDraft).not.toBe(previous);
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '', category: 'Food', merchant: 'THE OLD BAKERY' });
  });
});
