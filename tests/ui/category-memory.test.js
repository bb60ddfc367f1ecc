import { describe, it, expect, beforeEach, vi } from 'vitest';
import {
  CATEGORY_MEMORY_STORAGE_KEY,
  toMerchantKey,
  merchantFromNote,
  loadCategoryMemory,
  lookupRememberedCategory,
  categoryFromHistory,
  rememberMerchantCategory,
} from '../../ui/recognition/category-memory.js';
import { setUpPage, signedIn, AppState, renderApp } from './frame-harness.js';

const stored = () => window.localStorage.getItem(CATEGORY_MEMORY_STORAGE_KEY);
const store = (text) => window.localStorage.setItem(CATEGORY_MEMORY_STORAGE_KEY, text);
const remember = (pairs) => pairs.forEach(([merchant, category]) => rememberMerchantCategory(merchant, category));
const transaction = (id, note, category, type = 'expense') => ({
  id,
  note,
  category,
  type,
  amount: 1,
  date: '2026-01-01',
});

beforeEach(() => {
  window.localStorage.clear();
  setUpPage();
});

describe('toMerchantKey and merchantFromNote', () => {
  it.each([
    ['Tesco Express', 'tesco'],
    ['TESCO EXTRA LTD', 'tesco'],
    ['Post Office Ltd', 'post office'],
    ['Market Street Cafe', 'street cafe'],
    ['tesco-express', 'tesco-'],
    ["Sainsbury's Supermarket", 'sainsbury s'],
    ['Marketplace Deli', 'marketplace deli'],
    ['Store', ''],
    ['UK Ltd', ''],
    ['', ''],
  ])('key of %j is %j', (name, key) => {
    expect(toMerchantKey(name)).toBe(key);
  });

  it.each([
    ['Costa | VAT 0.50', 'Costa'],
    ['a|b|c', 'a'],
    ['| VAT 1.00', ''],
    ['  Harbour Grill  ', 'Harbour Grill'],
    ['', ''],
    [null, ''],
  ])('merchant of note %j is %j', (note, merchant) => {
    expect(merchantFromNote(note)).toBe(merchant);
  });
});

describe('storage', () => {
  it('writes the whole map compactly in insertion order and reads it back in that order', () => {
    remember([
      ['Tesco', 'Food'],
      ['76 Gas', 'Fuel'],
      ['76', 'fuel'],
      ['Shell', 'Fuel'],
      ['Tesco Extra', 'Shopping'],
    ]);
    // Number-like keys keep their place too.
    expect(stored()).toBe('{"tesco":"Shopping","76 gas":"Fuel","76":"Fuel","shell":"Fuel"}');
    expect([...loadCategoryMemory()]).toEqual([...AppState.categoryMemory]);
    expect([...loadCategoryMemory().keys()]).toEqual(['tesco', '76 gas', '76', 'shell']);
  });

  it.each([
    ['capitals', '{"tesco":"food"}', [['tesco', 'Food']]],
    ['an alias', '{"tesco":"Groceries"}', [['tesco', 'Food']]],
    ['no category', '{"corner shop":"Misc"}', [['corner shop', 'Other']]],
    ['keys taken as stored', '{"Tesco Express":"Food"}', [['Tesco Express', 'Food']]],
    [
      'escaped names',
      '{"caf\\u00e9 \\"x\\"":"Food","a,b:c":"Rent"}',
      [
        ['café "x"', 'Food'],
        ['a,b:c', 'Rent'],
      ],
    ],
    [
      'number-like name in its place',
      ' { "b" : "Sales" , "9" : "Rent" } ',
      [
        ['b', 'Sales'],
        ['9', 'Rent'],
      ],
    ],
    ['empty object', '{}', []],
  ])('reads %s', (_name, text, entries) => {
    store(text);
    expect([...loadCategoryMemory()]).toEqual(entries);
  });

  it.each([
    ['not JSON', '{tesco:Food'],
    ['a string', '"Food"'],
    ['null', 'null'],
    ['an array', '["Food"]'],
    ['a non-text value', '{"tesco":"Food","shell":3}'],
    ['a nested object', '{"tesco":{"category":"Food"}}'],
    ['empty text', ''],
  ])('an entry holding %s gives an empty map and is left as it is', (_name, text) => {
    store(text);
    expect(loadCategoryMemory()).toEqual(new Map());
    expect(stored()).toBe(text);
  });

  it('the app starts over an unreadable entry, and the next remember replaces it', () => {
    store('{"tesco":');
    const app = setUpPage();
    expect(AppState.categoryMemory).toEqual(new Map());
    signedIn();
    renderApp();
    expect(app.querySelector('.app-shell')).not.toBeNull();
    rememberMerchantCategory('Costa', 'Food');
    expect(stored()).toBe('{"costa":"Food"}');
  });

  it('keeps working in memory when local storage refuses', () => {
    // Storage blocked by the browser's privacy settings: touching it throws.
    const blocked = vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('The operation is insecure.', 'SecurityError');
    });
    try {
      expect(loadCategoryMemory()).toEqual(new Map());
      rememberMerchantCategory('Costa', 'Food');
      expect(lookupRememberedCategory('Costa Coffee')).toBe('Food');
    } finally {
      blocked.mockRestore();
    }
  });

  it('one map per device: a category remembered under one account serves the next', () => {
    signedIn({ currentUserId: 'user-a' });
    rememberMerchantCategory('Screwfix Direct', 'Maintenance');
    // Sign-out and reload, another account signs in on the same device.
    setUpPage();
    signedIn({ currentUserId: 'user-b' });
    expect(lookupRememberedCategory('SCREWFIX DIRECT LTD')).toBe('Maintenance');
  });
});

describe('rememberMerchantCategory', () => {
  it.each([
    [
      'replaces in place',
      [
        ['Tesco', 'Food'],
        ['Shell', 'Fuel'],
        ['Tesco Extra', 'Shopping'],
      ],
      [
        ['tesco', 'Shopping'],
        ['shell', 'Fuel'],
      ],
    ],
    [
      'normalises the category',
      [
        ['Costa', ' FOOD '],
        ['Uber', 'taxi ride'],
      ],
      [
        ['costa', 'Food'],
        ['uber', 'Other'],
      ],
    ],
    [
      'skips empty keys',
      [
        ['UK Ltd', 'Food'],
        ['', 'Food'],
        ['Store', 'Rent'],
      ],
      [],
    ],
  ])('%s', (_name, pairs, entries) => {
    remember(pairs);
    expect([...AppState.categoryMemory]).toEqual(entries);
  });

  it('replaces the map instead of changing it', () => {
    const before = AppState.categoryMemory;
    rememberMerchantCategory('Costa', 'Food');
    expect(before.size).toBe(0);
    expect(AppState.categoryMemory).not.toBe(before);
  });

  it('writes nothing for an empty key', () => {
    rememberMerchantCategory('Ltd', 'Food');
    expect(stored()).toBeNull();
  });
});

describe('lookupRememberedCategory', () => {
  it.each([
    [
      'exact key first',
      [
        ['Tesco', 'Food'],
        ['Tesco Pharmacy', 'Shopping'],
      ],
      'Tesco Pharmacy Ltd',
      'Shopping',
    ],
    [
      'first entry inside the wanted key',
      [
        ['Tesco', 'Food'],
        ['Tesco Pharmacy', 'Shopping'],
      ],
      'Tesco Pharm',
      'Food',
    ],
    ['wanted key inside an entry', [['Harbour Grill House', 'Food']], 'Harbour Grill', 'Food'],
    ['plain substrings, not words', [['EE', 'Utilities']], 'Coffee House', 'Utilities'],
    ['branch words ignored', [['Tesco', 'Food']], 'TESCO EXPRESS', 'Food'],
    ['nothing related', [['Tesco', 'Food']], 'Shell', null],
    ['empty key', [['Tesco', 'Food']], 'Store', null],
  ])('%s', (_name, pairs, merchant, expected) => {
    remember(pairs);
    expect(lookupRememberedCategory(merchant)).toBe(expected);
  });

  it('the memory comes before the history', () => {
    AppState.loadedTransactions = [transaction(1, 'Costa | VAT 0.50', 'Sales')];
    rememberMerchantCategory('Costa', 'Food');
    expect(lookupRememberedCategory('Costa')).toBe('Food');
  });

  it('falls back to the loaded history', () => {
    AppState.loadedTransactions = [
      transaction(1, 'Costa | VAT 0.50', 'Food'),
      transaction(2, 'Costa refund', 'Sales', 'income'),
    ];
    expect(lookupRememberedCategory('Costa Coffee')).toBe('Food');
  });
});

describe('categoryFromHistory', () => {
  it.each([
    [
      'the later transaction decides',
      [
        [1, 'Shell | VAT 5.00', 'Fuel'],
        [2, 'Shell', 'Food'],
      ],
      'Shell',
      'Food',
    ],
    [
      'skips unrelated newer notes',
      [
        [1, 'Costa | VAT 0.50', 'Food'],
        [2, 'Costa refund', 'Sales'],
      ],
      'Costa Coffee',
      'Food',
    ],
    [
      'income counts too',
      [
        [1, 'Acme Consulting | invoice 7', 'sale', 'income'],
        [2, 'Acme Consulting', 'Office', 'expense'],
        [3, 'Acme Consulting | invoice 8', 'sale', 'income'],
      ],
      'Acme Consulting',
      'Sales',
    ],
    ['stored category normalised', [[1, 'Tesco', 'groceries']], 'Tesco Extra', 'Food'],
    [
      'notes without a merchant skipped',
      [
        [1, 'Tesco', 'Food'],
        [2, '| VAT 1.00', 'Rent'],
        [3, 'Ltd', 'Rent'],
      ],
      'Tesco',
      'Food',
    ],
    ['empty key', [[1, 'Store', 'Rent']], 'Store', null],
    ['none found', [[1, 'Tesco', 'Food']], 'Shell', null],
  ])('%s', (_name, rows, merchant, expected) => {
    AppState.loadedTransactions = rows.map(([id, note, category, type]) => transaction(id, note, category, type));
    expect(categoryFromHistory(merchant)).toBe(expected);
  });
});
