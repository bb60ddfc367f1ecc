import { describe, it, expect, beforeEach, vi } from 'vitest';

const sent = [];
vi.mock('../../ui/accounts/transaction-store.js', () => ({
  takeOwedReload: vi.fn(() => false),
  insertTransaction: vi.fn(async (input) => sent.push(['insert', input])),
  updateTransaction: vi.fn(async (id, input) => sent.push(['update', id, input])),
  deleteTransaction: vi.fn(),
}));

const { AppState, renderApp } = await import('./frame-harness.js');
const { tx, openTransactionsView, openReceiptReview } = await import('./transactions-view-harness.js');

const $ = (selector) => document.querySelector(selector);

function press(key, init = {}) {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  (document.activeElement ?? document.body).dispatchEvent(event);
  return event;
}

// Each dialog opened as a person opens it, from a control that then has the focus.
const DIALOGS = [
  {
    name: 'the edit dialog',
    card: '.edit-modal-card',
    cancel: '#cancel-edit',
    open() {
      $('.edit-btn[data-id="1"]').focus();
      $('.edit-btn[data-id="1"]').click();
      return '.edit-btn[data-id="1"]';
    },
    type: () => {
      $('#edit-amount').value = '99';
    },
    opened: () => AppState.editDialogOpen,
  },
  {
    name: 'the receipt review',
    card: '.receipt-review-modal',
    cancel: '#cancel-receipt-btn',
    open() {
      $('#transaction-search').focus();
      openReceiptReview();
      return '#transaction-search';
    },
    type: () => {
      $('#receipt-amount').value = '99';
      $('#receipt-amount').dispatchEvent(new Event('input', { bubbles: true }));
    },
    opened: () => AppState.receiptReviewOpen,
  },
];

beforeEach(() => {
  sent.length = 0;
  openTransactionsView([tx(1, 'expense', 12.5, 'Food', 'Tesco | VAT 0.36', '2026-01-05')]);
  renderApp();
});

describe.each(DIALOGS)('Escape in $name', (dialog) => {
  it('closes it as Cancel does, sending nothing, with the focus back on the control that opened it', () => {
    const opener = dialog.open();
    expect(document.activeElement.closest(dialog.card)).not.toBeNull();
    dialog.type();
    const event = press('Escape');
    expect([event.defaultPrevented, $(dialog.card), dialog.opened(), sent]).toEqual([true, null, false, []]);
    expect(document.activeElement).toBe($(opener));
  });

  it('leaves the same state behind as its Cancel button', () => {
    dialog.open();
    dialog.type();
    $(dialog.cancel).click();
    const afterCancel = structuredClone({ edit: AppState.editDialogDraft, receipt: AppState.receiptReviewDraft });
    dialog.open();
    dialog.type();
    press('Escape');
    expect({ edit: AppState.editDialogDraft, receipt: AppState.receiptReviewDraft }).toEqual(afterCancel);
  });

  // The Escape that ends an unfinished word drops the word, not the dialog.
  it.each([
    ['while an input method composes a word', { isComposing: true }],
    ['for a key the input method took', { keyCode: 229 }],
  ])('does nothing %s', (_case, init) => {
    dialog.open();
    const event = press('Escape', init);
    expect([event.defaultPrevented, $(dialog.card) !== null, dialog.opened()]).toEqual([false, true, true]);
  });
});

describe('Escape with no dialog open', () => {
  it('draws nothing and leaves the key to the page', () => {
    $('#transaction-search').focus();
    const list = $('.transactions-list');
    const event = press('Escape');
    expect([event.defaultPrevented, $('.transactions-list')]).toEqual([false, list]);
  });
});
