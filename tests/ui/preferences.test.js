import { describe, it, expect, beforeEach, afterEach } from 'vitest';
import { setUpPage, signedIn, AppState, renderApp } from './frame-harness.js';
import {
  BUSINESS_NAME_STORAGE_KEY,
  CURRENCY_STORAGE_KEY,
  THEME_STORAGE_KEY,
  storeBusinessName,
  storeCurrency,
  storeTheme,
  applyThemeClass,
} from '../../ui/frame/preferences.js';
import { readStoredText, writeStoredText } from '../../ui/frame/storage.js';

const prefs = () => ({
  businessName: AppState.businessName,
  currentCurrency: AppState.currentCurrency,
  currentTheme: AppState.currentTheme,
});

beforeEach(() => {
  localStorage.clear();
  document.body.className = '';
});

describe('preferences read at load', () => {
  it('uses the documented storage keys', () => {
    expect([BUSINESS_NAME_STORAGE_KEY, CURRENCY_STORAGE_KEY, THEME_STORAGE_KEY]).toEqual([
      'quillfern-business-name',
      'quillfern-currency',
      'quillfern-theme',
    ]);
  });

  it.each([
    ['nothing stored', {}, { businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' }],
    [
      'empty entries',
      { 'quillfern-business-name': '', 'quillfern-currency': '', 'quillfern-theme': '' },
      { businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' },
    ],
    [
      'stored values as they are',
      { 'quillfern-business-name': '  Acme & Co ', 'quillfern-currency': 'EUR', 'quillfern-theme': 'light' },
      { businessName: '  Acme & Co ', currentCurrency: 'EUR', currentTheme: 'light' },
    ],
    [
      'a currency outside the three, unchanged',
      { 'quillfern-currency': 'JPY' },
      { businessName: '', currentCurrency: 'JPY', currentTheme: 'dark' },
    ],
    [
      'theme "Light" in capitals gives dark',
      { 'quillfern-theme': 'Light' },
      { businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' },
    ],
    [
      'theme " light" with a blank gives dark',
      { 'quillfern-theme': ' light' },
      { businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' },
    ],
    [
      'any other theme gives dark',
      { 'quillfern-theme': 'blue' },
      { businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' },
    ],
  ])('%s', (_case, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    setUpPage();
    expect(prefs()).toEqual(expected);
  });
});

describe('preferences survive a reload', () => {
  it('stored values are plain text under their keys and come back at the next load', () => {
    setUpPage();
    storeBusinessName("Tom & Jerry's <Cafe>");
    storeCurrency('USD');
    storeTheme('light');
    expect(localStorage.getItem('quillfern-business-name')).toBe("Tom & Jerry's <Cafe>");
    expect(localStorage.getItem('quillfern-currency')).toBe('USD');
    expect(localStorage.getItem('quillfern-theme')).toBe('light');

    setUpPage();
    expect(prefs()).toEqual({ businessName: "Tom & Jerry's <Cafe>", currentCurrency: 'USD', currentTheme: 'light' });
    renderApp();
    expect([...document.body.classList]).toEqual(['theme-light']);
  });
});

describe('applyThemeClass', () => {
  it('leaves exactly one theme class on the body and keeps other classes', () => {
    setUpPage();
    document.body.className = 'theme-light theme-dark keep-me';
    AppState.currentTheme = 'light';
    applyThemeClass();
    expect(document.body.className.split(' ').sort()).toEqual(['keep-me', 'theme-light']);
    AppState.currentTheme = 'dark';
    applyThemeClass();
    expect(document.body.className.split(' ').sort()).toEqual(['keep-me', 'theme-dark']);
  });

  it('runs on every render, the session-check panel included', () => {
    setUpPage();
    expect(document.body.className).toBe('');
    renderApp();
    expect(document.body.className).toBe('theme-dark');
    signedIn();
    AppState.currentTheme = 'light';
    renderApp();
    expect(document.body.className).toBe('theme-light');
  });
});

describe('when local storage cannot be used', () => {
  const original = Object.getOwnPropertyDescriptor(window, 'localStorage');
  afterEach(() => {
    Object.defineProperty(window, 'localStorage', original);
  });

  // A stand-in for a storage whose methods fail.
  const storageWith = (methods) => ({ removeItem() {}, clear() {}, key: () => null, length: 0, ...methods });
  const denied = () => {
    throw new DOMException('The operation is insecure.', 'SecurityError');
  };
  const brokenStorages = [
    [
      'access to localStorage throws',
      () => Object.defineProperty(window, 'localStorage', { configurable: true, get: denied }),
    ],
    [
      'there is no localStorage',
      () => Object.defineProperty(window, 'localStorage', { configurable: true, value: undefined }),
    ],
    [
      'every read and write throws',
      () =>
        Object.defineProperty(window, 'localStorage', {
          configurable: true,
          value: storageWith({ getItem: denied, setItem: denied }),
        }),
    ],
  ];

  it.each(brokenStorages)('%s: the app starts with the defaults and draws', (_case, breakStorage) => {
    localStorage.setItem('quillfern-theme', 'light');
    breakStorage();
    const app = setUpPage();
    expect(prefs()).toEqual({ businessName: '', currentCurrency: 'GBP', currentTheme: 'dark' });
    renderApp();
    expect(app.textContent).toContain('Checking your session');
    expect(document.body.className).toBe('theme-dark');
  });

  it.each(brokenStorages)(
    '%s: storing is dropped without an error, the page keeps its values',
    (_case, breakStorage) => {
      breakStorage();
      setUpPage();
      expect(() => {
        storeBusinessName('Acme');
        storeCurrency('EUR');
        storeTheme('light');
      }).not.toThrow();
      expect(writeStoredText('quillfern-theme', 'light')).toBe(false);
      expect(readStoredText('quillfern-theme')).toBeNull();
      AppState.currentTheme = 'light';
      renderApp();
      expect(document.body.className).toBe('theme-light');
    },
  );

  it('a full storage refuses the write and reports it; reads still work', () => {
    const full = storageWith({
      getItem: (key) => (key === 'quillfern-currency' ? 'EUR' : null),
      setItem: () => {
        throw new DOMException('Quota exceeded', 'QuotaExceededError');
      },
    });
    Object.defineProperty(window, 'localStorage', { configurable: true, value: full });
    expect(writeStoredText('quillfern-currency', 'USD')).toBe(false);
    expect(() => storeCurrency('USD')).not.toThrow();
    expect(readStoredText('quillfern-currency')).toBe('EUR');
  });

  it('the accessor answers null for an absent entry and true for a write that landed', () => {
    expect(readStoredText('tallyvane-missing')).toBeNull();
    expect(writeStoredText('tallyvane-probe', 'x')).toBe(true);
    expect(readStoredText('tallyvane-probe')).toBe('x');
  });
});
