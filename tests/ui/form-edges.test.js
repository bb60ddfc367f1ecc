import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';

const sent = [];
vi.mock('../../ui/accounts/transaction-store.js', () => ({
  takeOwedReload: vi.fn(() => false),
  insertTransaction: vi.fn(async (input) => sent.push(['insert', input])),
  updateTransaction: vi.fn(async (id, input) => sent.push(['update', id, input])),
  deleteTransaction: vi.fn(),
  loadTransactions: vi.fn(async () => {}),
}));

const { AppState, renderApp, countRenders } = await import('./frame-harness.js');
const { tx, openTransactionsView, openReceiptReview } = await import('./transactions-view-harness.js');
const { openEditDialog } = await import('../../ui/transactions/edit-dialog.js');
const { saveTextFile } = await import('../../ui/accounts/save-text-file.js');

const $ = (selector) => document.querySelector(selector);
const cardIds = () => [...document.querySelectorAll('.transactions-list .edit-btn')].map((b) => Number(b.dataset.id));

const LOADED = [
  tx(1, 'expense', 12.5, 'Food', 'Tesco | VAT 0.36', '2026-01-05'),
  tx(2, 'expense', 12.345, 'Food', 'Corner shop', '2026-01-06'),
  tx(3, 'income', 40, 'Sales', 'Market sale', '2026-01-07'),
  tx(4, 'expense', 0.000001, 'Other', 'Rounding', '2026-01-08'),
];

beforeEach(() => {
  sent.length = 0;
  openTransactionsView(LOADED);
  delete window.__HOST_BRIDGE__;
  renderApp();
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('the history search under an input method', () => {
  // What an input method sends while the word "tesco" is composed: each
  // step is an input event marked as composing, then the composition ends.
  const COMPOSED_STEPS = ['t', 'te', 'tes', 'tesc', 'tesco'];

  it('draws nothing while the word is composed, then the list once, with focus and caret at its end', () => {
    const field = $('#transaction-search');
    field.focus();
    const renders = countRenders(document.getElementById('app'));
    field.dispatchEvent(new CompositionEvent('compositionstart'));
    for (const text of COMPOSED_STEPS) {
      field.value = text;
      field.setSelectionRange(text.length, text.length);
      field.dispatchEvent(new InputEvent('input', { isComposing: true }));
      expect([$('#transaction-search'), AppState.historySearchText]).toEqual([field, text]);
    }
    expect(renders()).toBe(0);

    field.dispatchEvent(new CompositionEvent('compositionend', { data: 'tesco' }));
    const next = $('#transaction-search');
    expect([renders(), next === field, cardIds()]).toEqual([1, false, [1]]);
    expect([document.activeElement === next, next.value, next.selectionStart, next.selectionEnd]).toEqual([
      true,
      'tesco',
      5,
      5,
    ]);

    // Engines that send one more input after the end send it to the field it replaced.
    field.dispatchEvent(new InputEvent('input', { isComposing: false }));
    expect(renders()).toBe(1);
  });

  it('still draws at every plain keystroke', () => {
    const renders = countRenders(document.getElementById('app'));
    for (const [count, text] of ['m', 'ma', 'mar'].entries()) {
      const field = $('#transaction-search');
      field.value = text;
      field.dispatchEvent(new InputEvent('input'));
      expect([renders(), AppState.historySearchText]).toEqual([count + 1, text]);
    }
    expect(cardIds()).toEqual([3]);
  });
});

/** Types the text into the field as a person would (one input event) and answers the field's message. */
function typedVerdict(id, text) {
  const field = document.getElementById(id);
  field.value = text;
  field.dispatchEvent(new Event('input', { bubbles: true }));
  return field.validationMessage;
}

const decimalsMessage = (decimals) => `Please enter a number with at most ${decimals} decimal places.`;

describe('the edit dialog on stored amounts', () => {
  it.each([
    ['pennies', 1, '12.5', 2],
    ['a whole amount', 3, '40', 2],
    ['three decimals, as a scanned receipt could be saved', 2, '12.345', 3],
    ['six decimals, the most the ledger keeps', 4, '0.000001', 6],
  ])(
    'with %s allows its own decimals, and leaves the amount unsent when it is as stored',
    (_case, id, shown, decimals) => {
      openEditDialog(id);
      const amount = $('#edit-amount');
      const largest = `999999999999.${'9'.repeat(decimals)}`;
      expect([amount.value, amount.validationMessage]).toEqual([shown, '']);
      expect(
        [`0.${'0'.repeat(decimals)}1`, largest, '1000000000000'].map((text) => typedVerdict('edit-amount', text)),
      ).toEqual([decimalsMessage(decimals), '', `Value must be less than or equal to ${largest}.`]);
      // Typed back as stored, the amount is no change: it is not sent.
      typedVerdict('edit-amount', shown);
      $('#edit-note').value = 'changed';
      $('#edit-transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
      expect(sent.map(([, sentId, change]) => [sentId, change.note, 'amount' in change])).toEqual([
        [id, 'changed', false],
      ]);
    },
  );
});

describe('the amount fields check what was typed, and again after a redraw', () => {
  const SCREENS = [
    ['the add form', () => {}, 'amount'],
    ['the edit dialog', () => openEditDialog(1), 'edit-amount'],
    ['the receipt review', openReceiptReview, 'receipt-amount'],
  ];
  const TYPED = [
    ['12.', ''],
    ['0.', ''],
    ['999999999999.99', ''],
    ['', 'Please fill out this field.'],
    ['-', 'Please enter a number.'],
    ['1e', 'Please enter a number.'],
    ['-5', 'Value must be greater than or equal to 0.'],
    ['12.345', decimalsMessage(2)],
    ['1000000000000', 'Value must be less than or equal to 999999999999.99.'],
  ];
  it.each(SCREENS)('%s: the text, its message, the focus and the caret come back', (_screen, open, id) => {
    open();
    const seen = TYPED.map(([text]) => {
      $(`#${id}`).focus();
      const typed = typedVerdict(id, text);
      $(`#${id}`).setSelectionRange(text.length, text.length);
      renderApp();
      const field = $(`#${id}`);
      const caret = [field.selectionStart, field.selectionEnd];
      return [text, typed, field.value, field.validationMessage, document.activeElement === field, caret];
    });
    expect(seen).toEqual(
      TYPED.map(([text, message]) => [text, message, text, message, true, [text.length, text.length]]),
    );
  });
});

describe('the receipt review', () => {
  // The browser's verdict per field, and the fields it was asked about before the first that fails.
  it.each([
    ['every field passes', null, ['receipt-amount', 'receipt-note', 'receipt-date'], 1],
    ['the amount fails', 'receipt-amount', ['receipt-amount'], 0],
    ['the note fails', 'receipt-note', ['receipt-amount', 'receipt-note'], 0],
    ['the date fails', 'receipt-date', ['receipt-amount', 'receipt-note', 'receipt-date'], 0],
  ])('asks the browser to check its fields at "Add expense": when %s', (_case, failing, asked, inserts) => {
    openReceiptReview();
    const seen = [];
    vi.spyOn(HTMLInputElement.prototype, 'reportValidity').mockImplementation(function reportValidity() {
      seen.push(this.id);
      return this.id !== failing;
    });
    $('#add-receipt-btn').click();
    expect([seen, sent.length]).toEqual([asked, inserts]);
  });

  it("takes amounts by the add form's rule and the backend's limits", () => {
    const texts = ['12.35', '12.345', '999999999999.99', '1000000000000', '-1', '1e3', ''];
    const inAddForm = texts.map((text) => typedVerdict('amount', text));
    openReceiptReview();
    expect(texts.map((text) => typedVerdict('receipt-amount', text))).toEqual(inAddForm);
    const limits = (id, names) => names.map((name) => document.getElementById(id).getAttribute(name));
    expect(limits('receipt-note', ['maxlength'])).toEqual(['5000']);
    expect(limits('receipt-date', ['min', 'max'])).toEqual(['1900-01-01', '2999-12-31']);
  });
});

describe("the backend's limits on every field", () => {
  const LIMIT_NAMES = ['required', 'min', 'max', 'step', 'maxlength', 'minlength', 'inputmode', 'data-decimals'];
  // An amount is text with a decimal keyboard; its limits are those of its decimals (see above).
  const AMOUNT = { required: '', inputmode: 'decimal', 'data-decimals': '2' };
  const DATE = { required: '', min: '1900-01-01', max: '2999-12-31' };
  const NOTE = { maxlength: '5000' };
  const SCREENS = {
    'the add form': () => {},
    'the edit dialog': () => openEditDialog(1),
    'the receipt review': () => {
      AppState.receiptReviewOpen = true;
      renderApp();
    },
    'the settings': () => {
      AppState.currentTab = 'settings';
      renderApp();
    },
    'the log-in screen': () => {
      AppState.currentUserId = null;
      renderApp();
    },
    'the register screen': () => {
      Object.assign(AppState, { currentUserId: null, authScreenMode: 'register' });
      renderApp();
    },
  };
  it.each([
    ['the add form', { amount: AMOUNT, note: NOTE, date: DATE }],
    ['the edit dialog', { 'edit-amount': AMOUNT, 'edit-note': NOTE, 'edit-date': DATE }],
    ['the receipt review', { 'receipt-amount': AMOUNT, 'receipt-note': NOTE, 'receipt-date': DATE }],
    ['the settings', { 'business-name': { maxlength: '500' } }],
    ['the log-in screen', { 'auth-email': { required: '', maxlength: '255' }, 'auth-password': { required: '' } }],
    [
      'the register screen',
      { 'auth-email': { required: '', maxlength: '255' }, 'auth-password': { required: '', minlength: '6' } },
    ],
  ])('%s', (screen, expected) => {
    SCREENS[screen]();
    const shown = Object.fromEntries(
      Object.keys(expected).map((id) => {
        const field = document.getElementById(id);
        const set = LIMIT_NAMES.filter((name) => field.hasAttribute(name));
        return [id, Object.fromEntries(set.map((name) => [name, field.getAttribute(name)]))];
      }),
    );
    expect(shown).toEqual(expected);
  });
});

describe('saving a file without the desktop app', () => {
  it.each([
    ['no bridge at all', undefined],
    ['a bridge without its call', {}],
  ])('with %s fails in words that name the cause', async (_case, bridge) => {
    if (bridge) window.__HOST_BRIDGE__ = bridge;
    await expect(saveTextFile('a.csv', 'x', [])).rejects.toThrow(
      new Error('Saving files needs the Tallyvane desktop app: this browser cannot open the save dialog.'),
    );
  });
});
