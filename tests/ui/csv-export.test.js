import { describe, it, expect } from 'vitest';
import { formatCsvCell, transactionsCsvText, csvExportFileName } from '../../ui/accounts/csv-export.js';

const tx = (id, type, amount, category, note, date) => ({
  id,
  user_id: 'u',
  type,
  amount,
  category,
  note,
  date,
  created_at: 'x',
});

describe('formatCsvCell', () => {
  it.each([
    ['none (null)', null, ''],
    ['none (undefined)', undefined, ''],
    ['the empty text', '', ''],
    ['a plain text', 'Tesco | VAT 0.36', 'Tesco | VAT 0.36'],
    ['a comma', 'Coffee, beans', '"Coffee, beans"'],
    ['a double quote', 'The "Old" Mill', '"The ""Old"" Mill"'],
    ['a line feed', 'first\nsecond', '"first\nsecond"'],
    ['a carriage return alone, which readers take for a line break', 'first\rsecond', '"first\rsecond"'],
    ['a carriage return and line feed', 'first\r\nsecond', '"first\r\nsecond"'],
    ['a formula', '=HYPERLINK("http://x.test","Tesco")', '"\'=HYPERLINK(""http://x.test"",""Tesco"")"'],
    ['a text beginning with a plus', '+44 20 7946 0000', "'+44 20 7946 0000"],
    ['a text beginning with a minus', '-5 refund', "'-5 refund"],
    ['a text beginning with an at sign', '@SUM(A1:A2)', "'@SUM(A1:A2)"],
    ['a text beginning with a tab', '\tindented', "'\tindented"],
    ['a text beginning with a carriage return', '\r=1+1', '"\'\r=1+1"'],
    ['a formula sign later in the text', 'Tesco = food', 'Tesco = food'],
    ['a text that only looks like a negative number', '-12.5', "'-12.5"],
    ['a negative number', -12.5, '-12.5'],
    ['quotes, comma and line feed together', 'a "b",\nc', '"a ""b"",\nc"'],
    ['a number with a trailing zero', 12.5, '12.5'],
    ['a number past a thousand', 1234.5, '1234.5'],
    ['a whole number', 42, '42'],
    ['zero', 0, '0'],
  ])('%s', (_case, value, expected) => {
    expect(formatCsvCell(value)).toBe(expected);
  });
});

describe('transactionsCsvText', () => {
  it('with no transactions is the byte-order mark and the header line alone', () => {
    const text = transactionsCsvText([]);
    expect(text).toBe('\ufeffid,type,amount,category,note,date');
    expect([...new TextEncoder().encode(text).slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
  });

  it('writes one line per transaction in list order, only the six columns, and no line feed after the last', () => {
    const text = transactionsCsvText([
      tx(7, 'expense', 12.5, 'Food', 'Café, "Le Coin"', '2026-01-05'),
      tx(3, 'income', 1234.5, 'Sales', '', '2026-01-06'),
      tx(9, 'expense', 40, 'Office', 'two\nlines', '2026-01-06'),
    ]);
    expect(text).toBe(
      '\ufeffid,type,amount,category,note,date\n' +
        '7,expense,12.5,Food,"Café, ""Le Coin""",2026-01-05\n' +
        '3,income,1234.5,Sales,,2026-01-06\n' +
        '9,expense,40,Office,"two\nlines",2026-01-06',
    );
  });
});

describe('csvExportFileName', () => {
  it.each([
    [
      '00:30 in a zone two hours ahead of UTC is still the previous UTC day',
      '2026-03-01T00:30:00+02:00',
      'tallyvane-transactions-2026-02-28.csv',
    ],
    ['23:59 UTC on the last day of a year', '2025-12-31T23:59:59Z', 'tallyvane-transactions-2025-12-31.csv'],
  ])('%s', (_case, instant, expected) => {
    expect(csvExportFileName(new Date(instant))).toBe(expected);
  });
});
