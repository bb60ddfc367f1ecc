import { describe, it, expect, beforeEach, vi } from 'vitest';

const deleted = [];
const deleteOutcome = { failure: null };
vi.mock('../../ui/accounts/transaction-store.js', () => ({
  takeOwedReload: vi.fn(() => false),
  insertTransaction: vi.fn(),
  updateTransaction: vi.fn(),
  loadTransactions: vi.fn(async () => {}),
  deleteTransaction: vi.fn(async (id) => {
    if (deleteOutcome.failure) throw deleteOutcome.failure;
    deleted.push(id);
    AppState.loadedTransactions = AppState.loadedTransactions.filter((t) => t.id !== id);
  }),
}));

const { AppState, renderApp } = await import('./frame-harness.js');
const { tx, openTransactionsView } = await import('./transactions-view-harness.js');
const { filterHistory, transactionHaystack } = await import('../../ui/transactions/history-filter.js');
const { AnalyticsState } = await import('../../ui/analytics/analytics.js');

// Loaded order: date, then id, ascending.
const LOADED = [
  tx(1, 'income', 1250, 'Sales', 'Market sale', '2026-01-05'),
  tx(2, 'expense', 12.5, 'Food', 'Tesco | VAT 0.36', '2026-01-05'),
  tx(3, 'expense', 40, 'Fuel', 'Shell', '2026-01-07'),
  tx(4, 'income', 12, 'Sales', 'Café Crème', '2026-02-01'),
  tx(5, 'expense', 3.2, '', '', '2026-02-03'),
];

const $ = (selector) => document.querySelector(selector);
const $$ = (selector) => [...document.querySelectorAll(selector)];
const cardIds = () => $$('.transactions-list .edit-btn').map((button) => Number(button.dataset.id));
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  deleted.length = 0;
  deleteOutcome.failure = null;
  openTransactionsView(LOADED);
});

describe('filterHistory', () => {
  it('searches note, category, date, type and amount, in that order, the amount also as its card shows it', () => {
    expect(transactionHaystack(LOADED[1])).toBe('tesco vat 0.36 food 2026-01-05 expense 12.5 - 12.50');
    expect(transactionHaystack(tx(9, 'income', 40.0, 'Other', '', '2026-03-01'))).toBe(
      'other 2026-03-01 income 40 40.00',
    );
  });

  it.each([
    ['no filters', {}, [1, 2, 3, 4, 5]],
    ['type income', { type: 'income' }, [1, 4]],
    ['type expense', { type: 'expense' }, [2, 3, 5]],
    ['category Sales', { category: 'Sales' }, [1, 4]],
    ['category Other takes in an empty category', { category: 'Other' }, [5]],
    ['the type is searched', { search: 'income' }, [1, 4]],
    ['the category is searched, case aside', { search: 'FOOD' }, [2]],
    ['outer blanks are dropped', { search: '  tesco  ' }, [2]],
    ['blanks only filter nothing', { search: '   ' }, [1, 2, 3, 4, 5]],
    ['an amount as its card shows it', { search: '12.50' }, [2]],
    ['with its currency sign', { search: '£12.50' }, [2]],
    ['with its sign and currency sign', { search: '-£12.50' }, [2]],
    ['and its thousands separator', { search: '£1,250.00' }, [1]],
    ['as its shortest number', { search: '12.5' }, [2]],
    ['the pound sign is dropped', { search: '£12' }, [1, 2, 4]],
    ['pennies the card does not show find nothing', { search: '12.500' }, []],
    ['dates are searched as stored', { search: '2026-02' }, [4, 5]],
    ['accented letters match in either case', { search: 'CAFÉ CRÈME' }, [4]],
    ['accents are not dropped', { search: 'cafe' }, []],
    ['words run across fields in their order', { search: 'sale sales' }, [1]],
    ['and not in another order', { search: 'sales sale' }, []],
    ['all three together', { type: 'income', category: 'Sales', search: 'market' }, [1]],
    ['all three, none left', { type: 'expense', category: 'Sales', search: 'market' }, []],
  ])('%s', (_case, { type = 'all', category = 'all', search = '' }, ids) => {
    const state = {
      loadedTransactions: LOADED,
      historyTypeFilter: type,
      historyCategoryFilter: category,
      historySearchText: search,
    };
    expect(filterHistory(state).map((t) => t.id)).toEqual(ids);
  });
});

describe('history panel', () => {
  it('lists the newest date first and, within a date, the higher id first', () => {
    renderApp();
    expect(cardIds()).toEqual([5, 4, 3, 2, 1]);
  });

  it('shows one card as text, markup and all, with its type, date, category and signed amount', () => {
    const note = '<img src=x onerror="window.ran=1"> & "quoted" \'too\'';
    AppState.loadedTransactions = [
      tx(7, 'income', 1250, 'Sales', note, '2026-01-05'),
      tx(8, 'expense', 12.5, '', '', '2026-01-06'),
    ];
    renderApp();
    const [expense, income] = $$('.transaction-card');
    expect(income.querySelector('.transaction-note').textContent).toBe(note);
    expect(income.querySelector('img')).toBeNull();
    expect(
      ['.type-badge', '.transaction-meta', '.transaction-category-pill', '.transaction-amount'].map(
        (selector) => income.querySelector(selector).textContent,
      ),
    ).toEqual(['income', '2026-01-05', 'Sales', '+£1,250.00']);
    expect(income.querySelector('.transaction-icon-wrap').className).toBe('transaction-icon-wrap income');
    expect(expense.querySelector('.transaction-note').textContent).toBe('No note');
    expect(expense.querySelector('.transaction-category-pill').textContent).toBe('Other');
    expect(expense.querySelector('.transaction-amount').textContent).toBe('-£12.50');
    expect(expense.querySelector('.delete-btn').getAttribute('aria-label')).toBe('Delete transaction');
  });

  it.each([
    ['no transactions', [], 'all'],
    ['none that pass', LOADED, 'Rent'],
  ])('%s: only "No transactions found"', (_case, loaded, category) => {
    Object.assign(AppState, { loadedTransactions: loaded, historyCategoryFilter: category });
    renderApp();
    expect($('.transactions-list').children).toHaveLength(1);
    expect($('.transactions-list .empty-state').textContent).toBe('No transactions found');
  });

  it('cards made for one render follow a new currency, a new load and a narrowed then widened list', () => {
    renderApp();
    const amounts = () => $$('.transaction-amount').map((amount) => amount.textContent);
    expect(amounts()[3]).toBe('-£12.50');

    AppState.currentCurrency = 'EUR';
    renderApp();
    expect(amounts()[3]).toBe('-€12.50');

    // A load replaces the objects, edited ones included.
    AppState.loadedTransactions = LOADED.map((t) => (t.id === 2 ? { ...t, note: 'Tesco Extra' } : { ...t }));
    renderApp();
    expect($$('.transaction-note')[3].textContent).toBe('Tesco Extra');

    AppState.historySearchText = 'shell';
    renderApp();
    expect(cardIds()).toEqual([3]);
    AppState.historySearchText = '';
    renderApp();
    expect(cardIds()).toEqual([5, 4, 3, 2, 1]);
    expect($$('.transaction-card')).toHaveLength(5);
  });

  // The search text was made for the currency of its first search.
  it('finds an amount written as the card shows it in the currency chosen since', () => {
    const search = (text) => {
      AppState.historySearchText = text;
      renderApp();
      return cardIds();
    };
    expect(search('£1,250.00')).toEqual([1]);
    AppState.currentCurrency = 'USD';
    expect(search('US$1,250.00')).toEqual([1]);
    expect(search('+US$12.00')).toEqual([4]);
  });

  it('the filter buttons and the category select narrow the list and show their choice', () => {
    renderApp();
    $('.filter-btn[data-filter="expense"]').click();
    expect(cardIds()).toEqual([5, 3, 2]);
    expect($$('.filter-btn.active').map((b) => b.textContent)).toEqual(['Expenses']);

    const select = $('#history-category-filter');
    select.value = 'Fuel';
    select.dispatchEvent(new Event('change'));
    expect(cardIds()).toEqual([3]);
    expect($('#history-category-filter option[selected]').value).toBe('Fuel');

    $('.filter-btn[data-filter="all"]').click();
    expect(cardIds()).toEqual([3]);
  });

  it('"All categories" shows while the category filter is "all"', () => {
    renderApp();
    const options = $$('#history-category-filter option');
    expect(options.slice(0, 2).map((o) => [o.value, o.textContent])).toEqual([
      ['all', 'All categories'],
      ['Food', 'Food'],
    ]);
    expect($$('#history-category-filter option[selected]')).toEqual([]);
  });

  it('typing in the middle of the search re-renders and keeps focus and caret', () => {
    renderApp();
    const field = $('#transaction-search');
    field.focus();
    field.value = 'tesco';
    field.setSelectionRange(2, 2);
    field.dispatchEvent(new Event('input'));

    const next = $('#transaction-search');
    expect(next).not.toBe(field);
    expect(AppState.historySearchText).toBe('tesco');
    expect(cardIds()).toEqual([2]);
    expect(document.activeElement).toBe(next);
    expect([next.value, next.selectionStart, next.selectionEnd]).toEqual(['tesco', 2, 2]);
  });

  it('a search text holding markup stays in the box as text', () => {
    AppState.historySearchText = '"><img src=x onerror=alert(1)>';
    renderApp();
    expect($('#transaction-search').value).toBe('"><img src=x onerror=alert(1)>');
    expect($('.history-toolbar img')).toBeNull();
  });
});

describe('deleting from a card', () => {
  it('removes the transaction at once, without a question, and records it', async () => {
    window.confirm = vi.fn(() => false);
    renderApp();
    $('.delete-btn[data-id="3"]').click();
    // The list stays drawn while the delete runs, taking no second press.
    expect([$('main').inert, cardIds()]).toEqual([true, [5, 4, 3, 2, 1]]);
    await settle();

    expect(deleted).toEqual([3]);
    expect(window.confirm).not.toHaveBeenCalled();
    expect(cardIds()).toEqual([5, 4, 2, 1]);
    expect(AppState.dataBusy).toBe(false);
    expect(AnalyticsState.analyticsQueue.find((e) => e.event_name === 'transaction_deleted')).toMatchObject({
      tab_name: 'transactions',
      metadata: { transaction_id: 3 },
    });
  });

  it.each([
    ['a backend record', { message: 'permission denied', code: '42501' }, 'Failed to delete transaction'],
    ['an error object', new Error('User is not authenticated'), 'User is not authenticated'],
  ])('a refused deletion of %s shows its alert and keeps the list', async (_case, failure, text) => {
    deleteOutcome.failure = failure;
    renderApp();
    $('.delete-btn[data-id="3"]').click();
    await settle();
    expect(window.alert).toHaveBeenCalledWith(text);
    expect(console.error).toHaveBeenCalledWith(failure);
    expect(cardIds()).toEqual([5, 4, 3, 2, 1]);
    expect(AppState.dataBusy).toBe(false);
  });
});
