import { describe, it, expect, beforeEach, vi } from 'vitest';

vi.mock('../../ui/accounts/transaction-store.js', async () =>
  (await import('./transaction-store-mock.js')).mockTransactionStore(),
);

const { AppState, renderApp, resizeTo } = await import('./frame-harness.js');
const { openTransactionsView, storeCalls } = await import('./transactions-view-harness.js');
const { inserted } = storeCalls;
const { renderTypeIcon, renderActionIcon } = await import('../../ui/transactions/icons.js');
const { AnalyticsState } = await import('../../ui/analytics/analytics.js');
const { parseAmount } = await import('../../ui/frame/amount.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');

const $ = (selector) => document.querySelector(selector);
const labels = () => [...document.querySelectorAll('.file-trigger-btn')].map((l) => [l.textContent, l.htmlFor]);

function choose(inputId, files) {
  const input = document.getElementById(inputId);
  Object.defineProperty(input, 'files', { value: files });
  input.dispatchEvent(new Event('change'));
}

function fillForm({ type = 'income', amount = '', category = 'Other', note = '', date } = {}) {
  $('#type').value = type;
  $('#amount').value = amount;
  $('#category').value = category;
  $('#note').value = note;
  if (date !== undefined) $('#date').value = date;
}

const submit = async () => {
  $('#transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
  await new Promise((resolve) => setTimeout(resolve, 0));
};

beforeEach(() => {
  openTransactionsView([]);
  renderApp();
});

describe('scan panel', () => {
  it('offers the camera only at mobile width, and swaps when the width crosses 768', () => {
    expect(labels()).toEqual([['Choose file', 'receipt-gallery-file']]);
    resizeTo(768);
    expect(labels()).toEqual([
      ['Take photo', 'receipt-camera-file'],
      ['Choose file', 'receipt-gallery-file'],
    ]);
    expect($('#receipt-camera-file').getAttribute('capture')).toBe('environment');
    expect($('#receipt-gallery-file').getAttribute('accept')).toBe('image/*');
  });

  it('a chosen file shows as a chip with its name as text, closes the review and resets the draft', () => {
    AppState.receiptReviewOpen = true;
    AppState.receiptReviewDraft.amount = '9.99';
    choose('receipt-gallery-file', [new File(['x'], '<b>a&b</b>.png')]);

    expect($('.selected-file-name').textContent).toBe('<b>a&b</b>.png');
    expect($('.selected-file-chip b')).toBeNull();
    expect($('.receipt-status').textContent).toBe('Ready to scan: <b>a&b</b>.png');
    expect(labels()).toEqual([]);
    expect($('#scan-receipt-btn').textContent).toBe('Scan receipt');
    expect(AppState.receiptReviewOpen).toBe(false);
    expect(AppState.receiptReviewDraft.amount).toBe('');

    $('#clear-receipt-file-btn').click();
    expect(AppState.selectedReceiptFile).toBeNull();
    expect($('.selected-file-chip')).toBeNull();
    expect($('.receipt-status').textContent).toBe('Take a photo or choose a receipt image to scan it');
  });

  it('a chooser emptied again counts as no file', () => {
    choose('receipt-gallery-file', []);
    expect(AppState.selectedReceiptFile).toBeNull();
    expect($('.receipt-status').textContent).toBe('Take a photo or choose a receipt image to scan it');
  });
});

describe('entry form', () => {
  it('a new form shows income, an empty amount, "Other" and today in UTC', () => {
    vi.useFakeTimers({ now: new Date('2026-03-01T23:30:00-05:00'), toFake: ['Date'] });
    try {
      renderApp();
      // The marked option, since this DOM's select value is unreliable.
      const category = $('#category option[selected]').value;
      expect([$('#type').value, $('#amount').value, category, $('#note').value, $('#date').value]).toEqual([
        'income',
        '',
        'Other',
        '',
        '2026-03-02',
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it('adds what was typed, normalised, and comes back at its defaults', async () => {
    fillForm({ type: 'expense', amount: '12.50', category: 'Fuel', note: '  Shell  ', date: '2026-02-03' });
    await submit();

    expect(inserted).toEqual([
      { type: 'expense', amount: 12.5, exactAmount: '12.5', category: 'Fuel', note: 'Shell', date: '2026-02-03' },
    ]);
    expect(AnalyticsState.analyticsQueue.find((e) => e.event_name === 'transaction_created')).toMatchObject({
      tab_name: 'transactions',
      metadata: { source: 'manual', type: 'expense', category: 'Fuel', amount: 12.5 },
    });
    expect($('#amount').value).toBe('');
    expect($('#type').value).toBe('income');
    expect(AppState.dataBusy).toBe(false);
    expect(AppState.categoryMemory.size).toBe(0);
  });

  it.each(['0', '0.00'])('amount %j is refused with the form kept as typed', async (amount) => {
    fillForm({ amount, note: 'kept' });
    await submit();
    expect(window.alert).toHaveBeenCalledWith('Enter a valid amount');
    expect(inserted).toEqual([]);
    expect($('#note').value).toBe('kept');
  });

  it.each([
    [
      'a backend record shows all four fields',
      { message: 'new row violates check constraint', code: '23514', details: 'Failing row', hint: 'Check the date' },
      'message: new row violates check constraint\ncode: 23514\ndetails: Failing row\nhint: Check the date',
    ],
    [
      'an error object shows its message',
      new Error('User is not authenticated'),
      'message: User is not authenticated\ncode: -\ndetails: -\nhint: -',
    ],
  ])('a failed add: %s, and the form keeps what was typed', async (_case, failure, fields) => {
    storeCalls.failure = failure;
    fillForm({ type: 'expense', amount: '5', category: 'Fuel', note: '  Shell  ', date: '2026-02-03' });
    await submit();
    expect(window.alert).toHaveBeenCalledWith(`Add transaction failed\n\n${fields}`);
    expect(console.error).toHaveBeenCalledWith('ADD TRANSACTION ERROR:', failure);
    expect(AppState.dataBusy).toBe(false);
    const category = $('#category option[selected]').value;
    expect([$('#type').value, $('#amount').value, category, $('#note').value, $('#date').value]).toEqual([
      'expense',
      '5',
      'Fuel',
      '  Shell  ',
      '2026-02-03',
    ]);
  });

  it.each([
    ['lands', null],
    ['is refused', { message: 'new row violates check constraint', code: '23514' }],
  ])('an add that %s after another account has signed in shows nothing of it there', async (_case, failure) => {
    storeCalls.failure = failure;
    storeCalls.meanwhile = () => {
      changeAccount('user-2');
      AppState.currentTab = 'transactions';
      renderApp();
    };
    fillForm({ type: 'expense', amount: '5', category: 'Fuel', note: 'Shell', date: '2026-02-03' });
    await submit();
    expect(window.alert).not.toHaveBeenCalled();
    expect(AnalyticsState.analyticsQueue.map((event) => event.event_name)).not.toContain('transaction_created');
    expect([$('#amount').value, $('#note').value]).toEqual(['', '']);
  });
});

describe('parseAmount', () => {
  it.each([
    ['a decimal', '12.5', 12.5],
    ['blanks around', ' 7 ', 7],
    ['an exponent', '1e2', 100],
    ['the empty text', '', null],
    ['zero', '0', null],
    ['negative zero', '-0', null],
    ['below zero', '-5', null],
    ['a comma decimal', '12,5', null],
    ['infinity', 'Infinity', null],
    ['beyond the largest number', '1e400', null],
    ['no number', 'abc', null],
  ])('%s: %j gives %j', (_case, text, expected) => {
    expect(parseAmount(text)).toBe(expected);
  });
});

describe('icons', () => {
  // The image an icon's classes pick from the page's sprite, as an SVG document.
  function drawnImage(icon) {
    openTransactionsView([]);
    renderApp();
    const sprite = document.querySelector('#app style.icon-sprite');
    expect(sprite).not.toBeNull();
    const rules = sprite.textContent;
    const images = [...icon.classList].flatMap((name) => {
      const rule = rules.match(
        new RegExp(`\\.${name}\\{[^}]*?(?:^|;)mask-image:url\\("data:image/svg\\+xml,([^"]*)"\\)`),
      );
      return rule ? [decodeURIComponent(rule[1])] : [];
    });
    expect(images).toHaveLength(1);
    return new DOMParser().parseFromString(images[0], 'image/svg+xml').documentElement;
  }

  it.each([
    ['income', renderTypeIcon({ type: 'income' }), 'transaction-symbol', 3],
    ['expense', renderTypeIcon({ type: 'expense' }), 'transaction-symbol', 4],
    ['edit', renderActionIcon('edit'), 'action-symbol', 2],
    ['delete', renderActionIcon('delete'), 'action-symbol', 5],
  ])('%s is an outline in the text colour', (_case, markup, className, paths) => {
    const holder = document.createElement('div');
    holder.innerHTML = markup;
    const icon = holder.firstElementChild;
    expect(icon.classList.contains(className)).toBe(true);
    expect(icon.classList.contains('history-icon')).toBe(true);
    expect(icon.getAttribute('aria-hidden')).toBe('true');
    const svg = drawnImage(icon);
    expect(svg.getAttribute('viewBox')).toBe('0 0 24 24');
    const drawn = [...svg.querySelectorAll('path')];
    expect(drawn).toHaveLength(paths);
    for (const path of drawn) {
      expect([path.getAttribute('fill'), path.getAttribute('stroke'), path.getAttribute('stroke-width')]).toEqual([
        'none',
        'currentColor',
        '1.8',
      ]);
    }
  });
});
