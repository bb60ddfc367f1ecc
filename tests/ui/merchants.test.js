import { describe, it, expect } from 'vitest';
import { MERCHANTS, detectMerchant } from '../../ui/recognition/merchants.js';

const lines = (...rows) => rows.join('\n');

describe('merchant tables', () => {
  it('MERCHANTS has 50 rows with 75 lower-case aliases and unique names', () => {
    expect(MERCHANTS).toHaveLength(50);
    expect(MERCHANTS.flatMap((row) => row.aliases)).toHaveLength(75);
    expect(new Set(MERCHANTS.map((row) => row.name)).size).toBe(50);
    for (const row of MERCHANTS) {
      for (const alias of row.aliases) expect(alias, row.name).toBe(alias.toLowerCase());
    }
  });

  it('keeps the rows in their ranking order', () => {
    const names = MERCHANTS.map((row) => row.name);
    expect(names.slice(0, 6)).toEqual(['Shell', 'BP', 'Esso', 'Texaco', 'MFG', 'Tesco']);
    expect(names.indexOf('Google Ads')).toBe(names.indexOf('Google') - 1);
    expect(names.slice(-4)).toEqual(['British Gas', 'Octopus Energy', 'Thames Water', 'Meta Ads']);
  });
});

describe('detectMerchant: known merchants', () => {
  it.each([
    ['express branch', 'TESCO EXPRESS\nTOTAL 4.00', 'Tesco'],
    ['apostrophe alias', "Sainsbury's Local", "Sainsbury's"],
    ['apostrophe split by OCR', 'MCDONALD S\nBig Mac', "McDonald's"],
    ['mark inside a word', 'B&Q Warehouse', 'B&Q'],
    ['spelled-out alias', 'B and Q', 'B&Q'],
    ['earlier row wins on one line', 'GOOGLE ADS INVOICE', 'Google Ads'],
    ['later alias of a row', 'google workspace', 'Google'],
    ['same line, table order', 'Tesco car wash by Shell', 'Shell'],
    ['two-word alias', 'Facebook Ads receipt', 'Meta Ads'],
    ['alias across OCR blanks', 'thames   water plc', 'Thames Water'],
    ['whole-word two letters', 'EE', 'EE'],
    ['whole-word, not inside a word', 'Shellfish bar\nQuay Street', 'Shellfish bar'],
    ['point ends no word', 'tesco.\nFresh Fish Co', 'tesco.'],
    ['CRLF line breaks', 'Corner Deli\r\nCosta Coffee\r\n', 'Costa'],
  ])('%s', (_name, text, expected) => {
    expect(detectMerchant(text)).toBe(expected);
  });

  it('searches every line before guessing from the first ones', () => {
    const filler = Array.from({ length: 38 }, (_, i) => `Item ${i} 1.00`);
    expect(detectMerchant(lines('Welcome to', 'SHELL UK'))).toBe('Shell');
    expect(detectMerchant(lines('The Old Bakery', ...filler, 'Paid at Greggs'))).toBe('Greggs');
  });

  it('lines decide before table order', () => {
    expect(detectMerchant(lines('Costa', 'x', 'x', 'x', 'Shell'))).toBe('Costa');
  });
});

describe('detectMerchant: shop line heuristic', () => {
  it.each([
    ['returned as written', lines('THE OLD BAKERY', '12 High Street'), 'THE OLD BAKERY'],
    ['"tel" inside hotel', lines('Hotel Belvedere', 'Room 12'), 'Room 12'],
    ['"vat" inside private', lines('Private Dining', 'Harbour Grill'), 'Harbour Grill'],
    ['"change" inside exchange', lines('Corn Exchange', 'Harbour Grill'), 'Harbour Grill'],
    ['"date" inside update', lines('Update your app', 'Harbour Grill'), 'Harbour Grill'],
    ['two-word stop word', lines('Thank you!', 'Harbour Grill'), 'Harbour Grill'],
    ['fewer than 3 letters', lines('AB 1', 'Harbour Grill'), 'Harbour Grill'],
    ['accented letters do not count', lines('Éé ñ', 'Harbour Grill'), 'Harbour Grill'],
    ['punctuation-only line', lines('*****', 'Harbour Grill'), 'Harbour Grill'],
    ['3 letters allow 4 digits', lines('ABC 1234', 'Harbour Grill'), 'ABC 1234'],
    ['3 letters, 5 digits', lines('Tab 12345', 'ABC Cafe'), 'ABC Cafe'],
    ['10 letters allow 5 digits', lines('Abcdefghij 12345', 'Harbour Grill'), 'Abcdefghij 12345'],
    ['10 letters, 6 digits', lines('Abcdefghij 123456', 'Harbour Grill'), 'Harbour Grill'],
    ['6 words pass', lines('one two three four five six', 'Harbour Grill'), 'one two three four five six'],
    ['7 words are passed over', lines('one two three four five six seven', 'Harbour Grill'), 'Harbour Grill'],
    ['surrounding blanks trimmed', '   \n  Harbour Grill  \n', 'Harbour Grill'],
  ])('%s', (_name, text, expected) => {
    expect(detectMerchant(text)).toBe(expected);
  });

  it('only the first eight non-empty lines are candidates', () => {
    const furniture = Array.from({ length: 7 }, (_, i) => `Total ${i}`);
    expect(detectMerchant(lines(...furniture, 'Eighth Line Shop'))).toBe('Eighth Line Shop');
    expect(detectMerchant(lines(...furniture, 'Total 7', 'Ninth Line Shop'))).toBe('Total 0');
    // Blank lines do not use up the window.
    expect(detectMerchant(lines('', ...furniture.flatMap((line) => [line, '   ']), '', 'Eighth Line Shop'))).toBe(
      'Eighth Line Shop',
    );
  });
});

describe('detectMerchant: receipt furniture is not the shop', () => {
  // Printed above the shop's name; each would pass for one but for its label.
  it.each([
    ['VAT Reg GB 1234'],
    ['TOTAL TO PAY'],
    ['Customer Receipt'],
    ['Sale Amount GBP'],
    ['Card ending 4821'],
    ['Date: Friday'],
    ['Time 10:42'],
    ['Change due'],
    ['Auth code A1B2C3'],
    ['Terminal ID 5521'],
    ['Balance to pay'],
    ['Invoice No 2031'],
    ['SUBTOTAL'],
    ['Cashier: Dave'],
    ['Contactless payment'],
    ['Thank you, come again'],
    ['www.harbourgrill.co.uk'],
    ['Telephone orders welcome'],
  ])('%j is passed over', (furniture) => {
    expect(detectMerchant(lines(furniture, 'Harbour Grill'))).toBe('Harbour Grill');
  });
});

describe('detectMerchant: fallbacks', () => {
  it.each([
    ['furniture first line', lines('Receipt #1234', 'Total 4.00'), 'Receipt #1234'],
    ['digits only', lines('12345', '67890'), '12345'],
    ['empty text', '', ''],
    ['blank lines only', ' \n\t\r\n  ', ''],
    ['no text at all', undefined, ''],
  ])('%s', (_name, text, expected) => {
    expect(detectMerchant(text)).toBe(expected);
  });
});
