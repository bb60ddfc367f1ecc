import { describe, it, expect, beforeEach, vi } from 'vitest';

vi.mock('../../ui/accounts/transaction-store.js', async () =>
  (await import('./transaction-store-mock.js')).mockTransactionStore(),
);

const { AppState, renderApp, resizeTo } = await import('./frame-harness.js');
const { tx, openTransactionsView, storeCalls } = await import('./transactions-view-harness.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');

const $ = (selector) => document.querySelector(selector);
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Types into a field as a person does: its value, then the events it fires. */
function type(id, value) {
  const field = document.getElementById(id);
  field.value = value;
  field.dispatchEvent(new Event('input'));
  field.dispatchEvent(new Event('change'));
}

// The marked option, since this DOM's select value is unreliable.
const chosen = (id) => $(`#${id} option[selected]`)?.value;
const addForm = () => [chosen('type'), $('#amount').value, chosen('category'), $('#note').value, $('#date').value];
const TYPED = ['expense', '42', 'Office', 'ink', '2026-02-03'];

function typeIntoAddForm() {
  ['type', 'amount', 'category', 'note', 'date'].forEach((id, i) => type(id, TYPED[i]));
}

beforeEach(() => {
  openTransactionsView([tx(11, 'expense', 12.5, 'Food', 'Tesco', '2026-01-05')]);
  renderApp();
});

describe('the add form keeps what was typed', () => {
  it.each([
    ['a letter in Search', () => type('transaction-search', 't')],
    ['the Income filter', () => $('.filter-btn[data-filter="income"]').click()],
    [
      'Edit opened and cancelled',
      () => {
        $('.edit-btn').click();
        $('#cancel-edit').click();
      },
    ],
    ['a resize across the phone width', () => resizeTo(390)],
    [
      'a scan status line',
      () => {
        AppState.receiptStatusText = 'Reading receipt...';
        renderApp();
      },
    ],
  ])('over %s', (_case, redraw) => {
    typeIntoAddForm();
    const form = $('#transaction-form');
    redraw();
    expect($('#transaction-form')).not.toBe(form);
    expect(addForm()).toEqual(TYPED);
  });

  it('until it is added: the next form is a new one', async () => {
    typeIntoAddForm();
    $('#transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle();
    expect(storeCalls.inserted).toEqual([
      { type: 'expense', amount: 42, exactAmount: '42', category: 'Office', note: 'ink', date: '2026-02-03' },
    ]);
    expect(addForm().slice(0, 4)).toEqual(['income', '', 'Other', '']);
  });

  it('an add whose reload fails is reported as saved, and the form is a new one', async () => {
    storeCalls.reloadFailure = { message: 'canceling statement due to statement timeout', code: '57014' };
    typeIntoAddForm();
    $('#transaction-form').dispatchEvent(new Event('submit', { cancelable: true }));
    await settle();
    expect(storeCalls.inserted).toHaveLength(1);
    expect(storeCalls.reloads).toBe(1);
    expect(window.alert.mock.calls).toEqual([['Saved, but the list could not be refreshed']]);
    expect([AppState.dataBusy, $('#amount').value, $('#note').value]).toEqual([false, '', '']);
  });

  it('until the account changes', () => {
    typeIntoAddForm();
    changeAccount('user-2');
    Object.assign(AppState, { currentTab: 'transactions' });
    renderApp();
    expect(addForm().slice(0, 4)).toEqual(['income', '', 'Other', '']);
  });
});

describe('the edit dialog keeps what was typed', () => {
  it('over a redraw while it is open, until it is cancelled', () => {
    $('.edit-btn').click();
    type('edit-amount', '7.25');
    type('edit-note', 'toner');
    resizeTo(390);
    renderApp();
    expect([$('#edit-amount').value, $('#edit-note').value]).toEqual(['7.25', 'toner']);
    $('#cancel-edit').click();
    $('.edit-btn').click();
    expect([$('#edit-amount').value, $('#edit-note').value]).toEqual(['12.5', 'Tesco']);
  });
});

describe('the settings keep what was typed', () => {
  beforeEach(() => {
    Object.assign(AppState, { currentTab: 'settings', businessName: 'Fern', currentCurrency: 'GBP' });
    renderApp();
  });

  it('over a trip to another page, and only what was typed stands in for the values in force', () => {
    type('business-name', 'Alder Joinery');
    AppState.currentTab = 'dashboard';
    renderApp();
    // A reload of the profile meanwhile changes what was not typed.
    AppState.currentCurrency = 'EUR';
    AppState.currentTab = 'settings';
    renderApp();
    expect([$('#business-name').value, chosen('currency')]).toEqual(['Alder Joinery', 'EUR']);
  });

  it('until the account changes', () => {
    type('business-name', 'Alder Joinery');
    changeAccount('user-2');
    Object.assign(AppState, { currentTab: 'settings', businessName: '' });
    renderApp();
    expect($('#business-name').value).toBe('');
  });
});
