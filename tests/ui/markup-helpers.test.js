import { describe, it, expect, beforeEach } from 'vitest';
import { escapeHtml, escapeAttribute } from '../../ui/frame/escape.js';
import { renderCategoryOptions } from '../../ui/recognition/category-options.js';
import { CATEGORIES } from '../../ui/recognition/categories.js';
import { renderOptions } from '../../ui/frame/field-markup.js';
import { formatCurrencyAmount } from '../../ui/frame/format.js';
import { setUpPage, signedIn, AppState, renderApp } from './frame-harness.js';
import { SCREENS } from '../../ui/screens.js';

describe('escaping', () => {
  it.each([
    ['all five characters', `Tom & Jerry's <b>"hi"</b>`, 'Tom &amp; Jerry&#39;s &lt;b&gt;&quot;hi&quot;&lt;/b&gt;'],
    ['an entity in the text is escaped again', '&lt;', '&amp;lt;'],
    ['an escaped ampersand is not escaped twice by the later steps', '<&>', '&lt;&amp;&gt;'],
    ['plain text unchanged', 'Tesco Express 12.50', 'Tesco Express 12.50'],
    ['empty text', '', ''],
  ])('%s', (_case, input, expected) => {
    expect(escapeHtml(input)).toBe(expected);
    expect(escapeAttribute(input)).toBe(expected);
  });

  const hostile = [
    `<img src=x onerror="window.__ran=1">`,
    `"><img src=x onerror=window.__ran=1>`,
    `' onmouseover='window.__ran=1`,
    `</textarea><script>window.__ran=1</script>`,
    `&amp; <b>bold</b> &#39;`,
  ];

  it.each(hostile)('%s stays inert text in element content and in attributes', (value) => {
    const host = document.createElement('div');
    host.innerHTML =
      `<p title="${escapeAttribute(value)}">${escapeHtml(value)}</p>` +
      `<input value="${escapeAttribute(value)}"><option value="${escapeAttribute(value)}">${escapeHtml(value)}</option>`;
    expect(host.querySelectorAll('img, script, b, textarea')).toHaveLength(0);
    expect([...host.querySelectorAll('*')].map((el) => el.tagName)).toEqual(['P', 'INPUT', 'OPTION']);
    const p = host.querySelector('p');
    expect(p.textContent).toBe(value);
    expect(p.getAttribute('title')).toBe(value);
    expect(p.attributes).toHaveLength(1);
    expect(host.querySelector('input').getAttribute('value')).toBe(value);
    expect(host.querySelector('input').attributes).toHaveLength(1);
  });
});

describe('renderCategoryOptions', () => {
  const parse = (markup) => {
    const select = document.createElement('select');
    select.innerHTML = markup;
    return [...select.options];
  };
  const selectedOf = (markup) =>
    parse(markup)
      .filter((o) => o.hasAttribute('selected'))
      .map((o) => o.value);

  it('lists the categories in their display order, value and text alike', () => {
    const options = parse(renderCategoryOptions('Food'));
    // Every choice follows the one table, whose order has its own test.
    expect(options.map((o) => o.value)).toEqual([...CATEGORIES]);
    expect(options.every((o) => o.textContent === o.value)).toBe(true);
  });

  it.each([
    ['a category', ['Rent'], 'Rent'],
    ['an alias', ['groceries'], 'Food'],
    ['alias order decides', ['Office supplies'], 'Shopping'],
    ['the empty text', [''], 'Other'],
    ['no argument', [], 'Other'],
    ['none', [null], 'Other'],
    ['no category at all', ['Entertainment'], 'Other'],
    ['markup in the argument goes by its words', ['<b>Fuel</b>'], 'Fuel'],
  ])('%s: exactly one option selected', (_case, args, expected) => {
    expect(selectedOf(renderCategoryOptions(...args))).toEqual([expected]);
  });
});

describe('renderOptions', () => {
  const OPTIONS = [
    { value: 'dark', text: 'Dark' },
    { value: 'light', text: 'Light' },
  ];
  const parse = (markup) => {
    const select = document.createElement('select');
    select.innerHTML = markup;
    return select;
  };

  it.each([
    ['the first', 'dark', ['dark'], 'dark'],
    ['the last', 'light', ['light'], 'light'],
    ['a value outside the options', 'blue', [], 'dark'],
    ['a value in another case', 'Light', [], 'dark'],
  ])('%s: marked %j, shown %j', (_case, selected, marked, shown) => {
    const select = parse(renderOptions(OPTIONS, selected));
    expect([...select.options].map((o) => [o.value, o.textContent])).toEqual([
      ['dark', 'Dark'],
      ['light', 'Light'],
    ]);
    expect([...select.options].filter((o) => o.hasAttribute('selected')).map((o) => o.value)).toEqual(marked);
    expect(select.value).toBe(shown);
  });
});

describe('formatCurrencyAmount', () => {
  beforeEach(() => {
    setUpPage();
  });

  it.each([
    ['GBP', 1234.5, '£1,234.50'],
    ['EUR', 1234.5, '€1,234.50'],
    ['USD', 1234.5, 'US$1,234.50'],
    ['GBP', -12.345, '-£12.35'],
    ['EUR', -12.345, '-€12.35'],
    ['USD', -12.345, '-US$12.35'],
    ['GBP', 0, '£0.00'],
    ['EUR', 0, '€0.00'],
    ['USD', 5, 'US$5.00'],
    ['GBP', 0.005, '£0.01'],
    ['GBP', 1234567890.125, '£1,234,567,890.13'],
    ['USD', -9876543.21, '-US$9,876,543.21'],
  ])('%s %d', (currency, amount, expected) => {
    AppState.currentCurrency = currency;
    expect(formatCurrencyAmount(amount)).toBe(expected);
  });

  it('follows the current currency from one call to the next', () => {
    AppState.currentCurrency = 'GBP';
    const before = formatCurrencyAmount(10);
    AppState.currentCurrency = 'EUR';
    expect([before, formatCurrencyAmount(10)]).toEqual(['£10.00', '€10.00']);
  });

  it.each([
    ['a well-formed code the platform does not know', 'ABC', 5, 'ABC\u00a05.00'],
    ['a malformed code', 'EURO', -1234.5, '-EURO\u00a01,234.50'],
    ['a sign instead of a code', '£', 5, '£\u00a05.00'],
    ['an empty code', '', 5, '5.00'],
    ['no code at all', undefined, 5, '5.00'],
  ])('%s still gives an amount text', (_case, currency, amount, expected) => {
    AppState.currentCurrency = currency;
    expect(formatCurrencyAmount(amount)).toBe(expected);
  });

  it('a rejected stored currency does not break a render', () => {
    localStorage.setItem('quillfern-currency', 'not-a-code');
    const app = setUpPage();
    signedIn();
    const original = SCREENS.pages.settings.render;
    SCREENS.pages.settings.render = () => `<p class="amount">${formatCurrencyAmount(-42)}</p>`;
    try {
      AppState.currentTab = 'settings';
      renderApp();
    } finally {
      SCREENS.pages.settings.render = original;
      localStorage.clear();
    }
    expect(app.querySelector('.amount').textContent).toBe('-not-a-code\u00a042.00');
  });
});
