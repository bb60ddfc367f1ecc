import { describe, it, expect, beforeEach, vi } from 'vitest';

const updates = [];
const store = { failure: null, pending: null, gone: false };
vi.mock('../../ui/accounts/transaction-store.js', () => ({
  takeOwedReload: vi.fn(() => false),
  insertTransaction: vi.fn(),
  deleteTransaction: vi.fn(),
  loadTransactions: vi.fn(async () => {}),
  updateTransaction: vi.fn(async (id, input) => {
    updates.push([id, input]);
    if (store.pending) await store.pending;
    // A row deleted elsewhere leaves the list as the update's answer finds it gone.
    if (store.gone) AppState.loadedTransactions = AppState.loadedTransactions.filter((t) => t.id !== id);
    if (store.failure) throw store.failure;
    AppState.loadedTransactions = AppState.loadedTransactions.map((t) => (t.id === id ? { ...t, ...input } : t));
  }),
}));

const { AppState, renderApp } = await import('./frame-harness.js');
const { tx, openTransactionsView } = await import('./transactions-view-harness.js');
const { openEditDialog } = await import('../../ui/transactions/edit-dialog.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');
const { AnalyticsState } = await import('../../ui/analytics/analytics.js');
const { CATEGORY_MEMORY_STORAGE_KEY } = await import('../../ui/recognition/category-memory.js');

const LOADED = [
  tx(11, 'expense', 12.5, 'Food', 'Tesco | VAT 0.36', '2026-01-05'),
  tx(12, 'income', 40, 'Sales', '<img src=x onerror="window.ran=1"> & "Bob\'s"', '2026-01-06'),
];

const $ = (selector) => document.querySelector(selector);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const dialogValues = () =>
  ['edit-type', 'edit-amount', 'edit-note', 'edit-date']
    .map((id) => document.getElementById(id).value)
    .concat(
      // The marked option, since this DOM's select value is unreliable.
      $('#edit-category option[selected]').value,
    );

function fill({ type, amount, category, note, date }) {
  if (type !== undefined) $('#edit-type').value = type;
  if (amount !== undefined) $('#edit-amount').value = amount;
  if (category !== undefined) $('#edit-category').value = category;
  if (note !== undefined) $('#edit-note').value = note;
  if (date !== undefined) $('#edit-date').value = date;
}

const submit = async () => {
  $('#edit-transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
  await settle();
};

beforeEach(() => {
  updates.length = 0;
  Object.assign(store, { failure: null, pending: null, gone: false });
  openTransactionsView(LOADED);
  renderApp();
});

describe('opening', () => {
  it("a card's edit button opens the dialog with that transaction's values, amount without trailing zeros", () => {
    $('.edit-btn[data-id="11"]').click();
    expect($('.edit-modal-card h3').textContent).toBe('Edit transaction');
    expect(dialogValues()).toEqual(['expense', '12.5', 'Tesco | VAT 0.36', '2026-01-05', 'Food']);
    expect(AppState.editDialogDraft).toEqual({
      id: 11,
      type: 'expense',
      amount: '12.5',
      category: 'Food',
      note: 'Tesco | VAT 0.36',
      date: '2026-01-05',
      opened: { type: 'expense', amount: '12.5', category: 'Food', note: 'Tesco | VAT 0.36', date: '2026-01-05' },
    });
  });

  it('a note holding markup shows as text in the field and adds no element', () => {
    openEditDialog(12);
    expect($('#edit-note').value).toBe(LOADED[1].note);
    expect($('.edit-modal-card img')).toBeNull();
    expect($('#edit-type').value).toBe('income');
  });

  it('an id that is not loaded does nothing', () => {
    openEditDialog(99);
    expect(AppState.editDialogOpen).toBe(false);
    expect($('.edit-modal-card')).toBeNull();
  });

  it('stays open across a change of view', () => {
    openEditDialog(11);
    $('.nav-item[data-tab="settings"]').click();
    expect($('.edit-modal-card')).not.toBeNull();
  });

  it('is gone after a change of account, whose list holds other transactions', () => {
    openEditDialog(11);
    changeAccount('user-2');
    AppState.loadedTransactions = [tx(21, 'expense', 5, 'Fuel', 'Other account', '2026-01-01')];
    renderApp();
    expect($('.modal-backdrop')).toBeNull();
  });

  it('stays open with what was typed when a reload no longer lists its transaction', () => {
    openEditDialog(11);
    fill({ note: 'typed' });
    $('#edit-note').dispatchEvent(new Event('input'));
    AppState.loadedTransactions = [LOADED[1]];
    renderApp();
    expect($('#edit-note').value).toBe('typed');
  });
});

describe('closing', () => {
  it.each(['#cancel-edit', '#close-edit-modal-btn'])('%s closes without sending and keeps the draft', (selector) => {
    openEditDialog(11);
    fill({ amount: '99' });
    $(selector).click();
    expect($('.edit-modal-card')).toBeNull();
    expect(updates).toEqual([]);
    expect(AppState.editDialogDraft.id).toBe(11);
  });

  it('a click on the backdrop does not close it', () => {
    openEditDialog(11);
    $('.modal-backdrop').click();
    expect($('.edit-modal-card')).not.toBeNull();
  });
});

describe('saving', () => {
  it('sends the normalised input, teaches the merchant, records the event and closes', async () => {
    openEditDialog(11);
    fill({
      type: 'income',
      amount: '15.40',
      category: 'Shopping',
      note: '  Costa Express | card  ',
      date: '2026-02-01',
    });
    await submit();

    expect(updates).toEqual([
      [
        11,
        {
          type: 'income',
          amount: 15.4,
          exactAmount: '15.4',
          category: 'Shopping',
          note: 'Costa Express | card',
          date: '2026-02-01',
        },
      ],
    ]);
    expect([...AppState.categoryMemory]).toEqual([['costa', 'Shopping']]);
    expect(localStorage.getItem(CATEGORY_MEMORY_STORAGE_KEY)).toBe('{"costa":"Shopping"}');
    expect(AnalyticsState.analyticsQueue.find((e) => e.event_name === 'transaction_updated')).toMatchObject({
      tab_name: 'transactions',
      metadata: { transaction_id: 11, type: 'income', category: 'Shopping', amount: 15.4 },
    });
    expect($('.edit-modal-card')).toBeNull();
    expect(AppState.dataBusy).toBe(false);
    const card = $('.edit-btn[data-id="11"]').closest('.transaction-card');
    expect(card.querySelector('.transaction-note').textContent).toBe('Costa Express | card');
  });

  it.each([
    ['a note without "|" teaches the whole trimmed note', ' Post Office ', [['post office', 'Fuel']]],
    ['a note of the merchant alone after "|" teaches nothing', '| VAT 1.00', []],
    ['an empty note teaches nothing', '   ', []],
  ])('%s', async (_case, note, memory) => {
    openEditDialog(11);
    fill({ category: 'Fuel', note });
    await submit();
    expect(updates).toHaveLength(1);
    expect([...AppState.categoryMemory]).toEqual(memory);
  });

  it('saving unchanged sends nothing and closes', async () => {
    openEditDialog(11);
    await submit();
    expect(updates).toEqual([]);
    expect($('.edit-modal-card')).toBeNull();
    expect(AnalyticsState.analyticsQueue.some((e) => e.event_name === 'transaction_updated')).toBe(false);
  });

  // Each stored amount is one that today's form could not type, or not as a binary number holds it.
  it.each([
    ['six decimals on twelve digits', 123456789012.345678],
    ['just below a trillion, which opens rounded up', 999999999999.999999],
    ['of an exponent', 1e-7],
  ])('a change of the note alone sends the note alone, whatever the stored amount: %s', async (_case, amount) => {
    AppState.loadedTransactions = [tx(13, 'expense', amount, 'Food', 'Corner shop', '2026-01-07')];
    openEditDialog(13);
    fill({ note: 'Corner shop | milk' });
    expect($('#edit-amount').validationMessage).toBe('');
    await submit();
    expect(updates).toEqual([[13, { note: 'Corner shop | milk' }]]);
    expect($('.edit-modal-card')).toBeNull();
  });

  it('a changed amount is sent as the exact text typed, beside a number for the event', async () => {
    AppState.loadedTransactions = [tx(13, 'expense', 1.12345, 'Food', 'Corner shop', '2026-01-07')];
    openEditDialog(13);
    fill({ amount: '099999999999.99999' });
    await submit();
    expect(updates).toEqual([[13, { amount: 99999999999.99998, exactAmount: '99999999999.99999' }]]);
  });

  it('an amount typed back to its stored text counts as unchanged, the stored digits kept', async () => {
    AppState.loadedTransactions = [tx(13, 'expense', 999999999999.999999, 'Food', 'Corner shop', '2026-01-07')];
    openEditDialog(13);
    fill({ amount: '5' });
    $('#edit-amount').dispatchEvent(new Event('input'));
    fill({ amount: '1000000000000', date: '2026-01-08' });
    $('#edit-amount').dispatchEvent(new Event('input'));
    expect($('#edit-amount').validationMessage).toBe('');
    await submit();
    expect(updates).toEqual([[13, { date: '2026-01-08' }]]);
  });

  it.each(['', '0', '0.00', 'abc'])(
    'amount %j: "Enter a valid amount", nothing sent, the typed values kept',
    async (amount) => {
      openEditDialog(11);
      fill({ amount, note: 'typed' });
      await submit();
      expect(window.alert).toHaveBeenCalledWith('Enter a valid amount');
      expect(updates).toEqual([]);
      expect($('#edit-note').value).toBe('typed');
    },
  );

  it.each([
    ['a backend record', { message: 'permission denied', code: '42501' }, 'Failed to update transaction'],
    ['an error object', new Error('User is not authenticated'), 'User is not authenticated'],
  ])('a refused update (%s) alerts and leaves the dialog open with what was typed', async (_case, failure, text) => {
    store.failure = failure;
    openEditDialog(11);
    fill({ type: 'income', amount: '99.0', category: 'Rent', note: ' Landlord ', date: '2026-02-01' });
    await submit();
    expect(window.alert).toHaveBeenCalledWith(text);
    expect(console.error).toHaveBeenCalledWith(failure);
    expect(dialogValues()).toEqual(['income', '99.0', ' Landlord ', '2026-02-01', 'Rent']);
    expect(AppState.categoryMemory.size).toBe(0);
    expect(AppState.loadedTransactions).toBe(LOADED);
    expect(AppState.dataBusy).toBe(false);
  });

  it('a save of a transaction deleted elsewhere alerts, drops its card, and keeps the dialog with what was typed', async () => {
    const gone = new Error('This transaction no longer exists, so the change was not saved.');
    Object.assign(store, { failure: gone, gone: true });
    openEditDialog(11);
    fill({ amount: '13.75', note: 'Tesco | corrected' });
    await submit();
    expect(window.alert).toHaveBeenCalledWith(gone.message);
    expect($('.edit-btn[data-id="11"]')).toBeNull();
    expect(dialogValues()).toEqual(['expense', '13.75', 'Tesco | corrected', '2026-01-05', 'Food']);
    expect(AppState.categoryMemory.size).toBe(0);

    $('#cancel-edit').click();
    expect($('.edit-modal-card')).toBeNull();
  });

  // The draft then holds the typed 12.3, of two decimals; the row keeps three.
  it("after a refused save the amount's allowed decimals still follow the stored amount", async () => {
    store.failure = { message: 'canceling statement due to statement timeout', code: '57014' };
    AppState.loadedTransactions = [tx(13, 'expense', 12.345, 'Food', 'Corner shop', '2026-01-07')];
    openEditDialog(13);
    fill({ amount: '12.3' });
    await submit();
    expect(window.alert).toHaveBeenCalledWith('Failed to update transaction');
    expect($('#edit-amount').value).toBe('12.3');
    const verdicts = ['12.345', '12.3456'].map((typed) => {
      $('#edit-amount').value = typed;
      $('#edit-amount').dispatchEvent(new Event('input'));
      return $('#edit-amount').validationMessage;
    });
    expect(verdicts).toEqual(['', 'Please enter a number with at most 3 decimal places.']);
  });

  it('while one save runs, the dialog is drawn again and cannot start a second', async () => {
    let finish;
    store.pending = new Promise((resolve) => {
      finish = resolve;
    });
    openEditDialog(11);
    fill({ amount: '20' });
    $('#edit-transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
    expect($('main').inert).toBe(true);
    expect([$('#save-edit').disabled, $('#edit-amount').value]).toEqual([true, '20']);
    await submit();
    expect(updates).toHaveLength(1);

    finish();
    await settle();
    expect(updates.map(([, input]) => input.amount)).toEqual([20]);
    expect($('.edit-modal-card')).toBeNull();
  });
});
