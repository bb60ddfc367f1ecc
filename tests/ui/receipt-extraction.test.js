import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import { extractAmount, extractDate, extractVat, containsDate } from '../../ui/scanning/field-extraction.js';

const lines = (...rows) => rows.join('\n');

describe('extractAmount', () => {
  it.each([
    ['Sale amount GBP 23.45', 23.45],
    ['MASTERCARD £15,20', 15.2],
    ['Total £ 12.00', 12],
    ['TOTALGBP12.00', 12],
    ['total\n\n  gbp\n 7.10', 7.1], // line breaks count as white space
    ['Inc. VAT 4.80', 4.8],
    ['INCVAT 4.80', 4.8],
    [lines('Subtotal 10.00', 'Total 12.00'), 10], // the first "total" lies inside Subtotal
    [lines('TOTAL: £12.50', 'CASH 20.00'), 20], // the colon stops the label; largest token wins
    [lines('TOTAL 0.00', 'VISA 9.99'), 9.99], // a labelled zero is passed over
    [lines('Total 5.00', 'Sale amount 6.00'), 6], // label order, not text order
    [lines('Total EUR 12.00', 'Tip 3.50'), 12],
    ['Card 1,234.56', 4.56], // a comma is always a decimal mark
    ['Amount 12.5', null],
    ['0.00 0,00', null],
    ['', null],
  ])('%j gives %j', (text, amount) => {
    expect(extractAmount(text)).toBe(amount);
  });
});

describe('dates', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-07-04T23:30:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  const TODAY = '2026-07-04';

  it.each([
    ['15/03/2024', '2024-03-15'],
    ['15.03.2024', '2024-03-15'],
    ['15/03/24', '2024-03-15'],
    ['2024-01.02', '2024-01-02'],
    ['Date: 2024/12/31 10:22', '2024-12-31'],
    ['31/02/2024', '2024-02-31'], // no calendar check
    ['03/15/2024', '2024-15-03'],
    [lines('15/03/24', '01.02.2023', '2022-05-06'), '2022-05-06'], // earlier pattern wins over earlier text
    [lines('15/03/24', '01.02.2023'), '2023-02-01'],
    ['15-03-24', TODAY],
    ['3/15/2024', TODAY],
    ['2024/3/5', TODAY],
    ['x2024-01-02', TODAY], // glued to a letter
    ['2024-01-023', TODAY],
    ['', TODAY],
  ])('extractDate(%j) is %j', (text, date) => {
    expect(extractDate(text)).toBe(date);
    expect(containsDate(text)).toBe(date !== TODAY);
  });
});

describe('extractVat', () => {
  it.each([
    ['20% 10.00 2.00 12.00', 2],
    [lines('VAT 20%', '10.00', '2.00', '12.00'), 2],
    ['20% 1.79 0,36 2.15', 0.36],
    ['20% 0.00 0.00 0.00', 0],
    ['120% 1.00 2.00 3.00', 2],
    ['20 % 10.00 2.00 12.00', null],
    ['20%10.00 2.00 12.00', null],
    ['20% 10.00 2.00', null],
    ['5% 1.00 0.05 1.05', null],
  ])('%j gives %j', (text, vat) => {
    expect(extractVat(text)).toBe(vat);
  });
});
