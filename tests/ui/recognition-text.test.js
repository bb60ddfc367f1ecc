import { describe, it, expect } from 'vitest';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { normalizeText, escapeRegExp, matchesPhrase, countPhraseMatches } from '../../ui/recognition/text-matching.js';
import { CATEGORIES, CATEGORY_ALIASES, normalizeCategory } from '../../ui/recognition/categories.js';

describe('normalizeText', () => {
  it.each([
    ['blanks and marks collapse', '  Tesco   EXPRESS!! ', 'tesco express'],
    ['the four marks stay inside words', 'B&Q / E.ON - 2x', 'b&q / e.on - 2x'],
    ['apostrophe splits a word', "Sainsbury's", 'sainsbury s'],
    ['currency sign and colon go', 'TOTAL: £12.50', 'total 12.50'],
    ['accented letters stay', 'Café', 'café'],
    ['other scripts stay', 'ΚΑΦΕ Москва 東京', 'καφε москва 東京'],
    ['other numerals stay', 'Ⅻ ٣', 'ⅻ ٣'],
    ['a combining mark splits the word', 'Cafe\u0301s', 'cafe s'],
    ['a trailing combining mark leaves no blank', 'Cafe\u0301', 'cafe'],
    ['punctuation only gives the empty text', '!!! ,,, ***', ''],
    ['lines become one line', 'pay at\r\npump', 'pay at pump'],
    ['tabs and form feeds are blanks', 'a\tb\u000Bc\u000Cd', 'a b c d'],
    ['no-break and ideographic spaces are blanks', 'a\u00A0b\u3000c\u202Fd', 'a b c d'],
    ['byte-order mark and line separator are blanks', '\uFEFFa\u2028b\u2029c', 'a b c'],
    ['zero-width space is not kept either', 'a\u200Bb', 'a b'],
    ['brackets, percent, hash and star go', '(10%) #4 *x* [y]', '10 4 x y'],
    ['case mapping ignores the locale', 'İSTANBUL', 'i stanbul'],
    ['empty text', '', ''],
  ])('%s', (_case, input, expected) => {
    expect(normalizeText(input)).toBe(expected);
  });
});

describe('escapeRegExp', () => {
  it('escapes every syntax character so the text matches itself literally', () => {
    const special = '.*+?^${}()|[]\\';
    expect(escapeRegExp(special)).toBe('\\.\\*\\+\\?\\^\\$\\{\\}\\(\\)\\|\\[\\]\\\\');
    expect(new RegExp(`^${escapeRegExp(special)}$`).test(special)).toBe(true);
  });

  it('leaves the marks that normalised text keeps as they are', () => {
    expect(escapeRegExp('b&q/e-on')).toBe('b&q/e-on');
  });
});

describe('matchesPhrase', () => {
  it.each([
    ['whole word at the start', 'shell uk', 'shell', true],
    ['not inside a longer word', 'shellfish', 'shell', false],
    ['the point belongs to the word', 'tesco. express', 'tesco', false],
    ['at the end of the text', 'fuel at shell', 'shell', true],
    ['the phrase is normalised', 'sainsbury s local', "Sainsbury's", true],
    ['a dotted word matches itself', 'e.on energy', 'e.on', true],
    ['the dot is literal, not any character', 'exon energy', 'e.on', false],
    ['words of a phrase in order', 'pay at pump', 'pay at pump', true],
    ['words out of order', 'pump at pay', 'pay at pump', false],
    ['something between the words', 'pay now at pump', 'pay at pump', false],
    ['a phrase over two lines, once normalised', normalizeText('pay at\npump'), 'pay at pump', true],
    ['glued by a mark is one word', 'travel-food', 'food', false],
    ['phrase in capitals', 'tesco express', 'TESCO', true],
    ['empty text', '', 'tesco', false],
    ['empty phrase', 'tesco', '', false],
    ['phrase of marks only', 'tesco', '!!!', false],
  ])('%s', (_case, text, phrase, expected) => {
    expect(matchesPhrase(text, phrase)).toBe(expected);
  });
});

describe('countPhraseMatches', () => {
  it.each([
    ['each phrase once, however often it occurs', 'shell shell fuel pump', ['shell', 'pump', 'diesel'], 2],
    ['an empty list', 'shell', [], 0],
    ['none match', 'tesco', ['shell', 'bp'], 0],
  ])('%s', (_case, text, phrases, expected) => {
    expect(countPhraseMatches(text, phrases)).toBe(expected);
  });
});

describe('the category tables', () => {
  // The order is the one the CategoryName type gives, read from the module itself.
  it('thirteen categories, each once, in the order of their type, "Other" (the fallback) last', () => {
    const source = readFileSync(path.resolve(import.meta.dirname, '../../ui/recognition/categories.js'), 'utf8');
    const typed = source
      .match(/@typedef \{([^}]+)\} CategoryName/)[1]
      .split('|')
      .map((name) => name.replace(/'/g, ''));
    expect(CATEGORIES).toEqual(typed);
    expect(new Set(CATEGORIES).size).toBe(13);
    expect(CATEGORIES.at(-1)).toBe('Other');
  });

  it('23 lower-case aliases, each mapping to a category, every category named by its own alias', () => {
    expect(CATEGORY_ALIASES).toHaveLength(23);
    for (const [alias, category] of CATEGORY_ALIASES) {
      expect(alias, alias).toBe(alias.toLowerCase());
      expect(CATEGORIES, alias).toContain(category);
    }
    const aliases = new Map(CATEGORY_ALIASES);
    for (const name of CATEGORIES) expect(aliases.get(name.toLowerCase()), name).toBe(name);
  });

  it('cannot be changed by a caller', () => {
    expect(() => CATEGORIES.push('Travel')).toThrow();
    expect(() => {
      CATEGORY_ALIASES[0][1] = 'Other';
    }).toThrow();
  });
});

describe('normalizeCategory', () => {
  it.each([
    ['none', undefined, 'Other'],
    ['null', null, 'Other'],
    ['the empty text', '', 'Other'],
    ['blanks only', '   \n ', 'Other'],
    ['an alias in capitals', 'GROCERIES', 'Food'],
    ['the singular sale', 'Sale', 'Sales'],
    ['a category name with blanks around', ' Sales ', 'Sales'],
    ['receipt is Other', 'receipt', 'Other'],
    ['an alias as one word of several', 'Car maintenance', 'Maintenance'],
    ['no alias at all', 'Entertainment', 'Other'],
    ['alias order, not text order: supplies before office', 'Office supplies', 'Shopping'],
    ['alias order: food before rent', 'rent and food', 'Food'],
    ['stock is Food', 'Stock purchase', 'Food'],
    ['alias order: fuel before receipt', 'fuel receipt', 'Fuel'],
    ['glued by a hyphen', 'travel-food', 'Other'],
    ['glued by a slash', 'food/drink', 'Other'],
    ['a part of a word is not an alias', 'Rental car', 'Other'],
    ['punctuation around an alias', '"Utility" bill!', 'Utilities'],
  ])('%s', (_case, input, expected) => {
    expect(normalizeCategory(input)).toBe(expected);
  });

  it.each(CATEGORIES.map((name) => [name]))('%s maps to itself, also in other capitals', (name) => {
    expect(normalizeCategory(name)).toBe(name);
    expect(normalizeCategory(name.toUpperCase())).toBe(name);
  });
});
