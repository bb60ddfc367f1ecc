// The dialog that shows a scanned receipt for correction, and its save as an expense.
import { AppState, emptyReceiptDraft } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { escapeAttribute } from '../frame/escape.js';
import { DATE_LIMITS, NOTE_LIMITS } from '../frame/field-markup.js';
import { renderAmountInput, bindAmountField } from '../frame/amount-field.js';
import { renderCategoryOptions } from '../recognition/category-options.js';
import { formatCurrencyAmount } from '../frame/format.js';
import { normalizeCategory } from '../recognition/categories.js';
import { merchantFromNote, rememberMerchantCategory } from '../recognition/category-memory.js';
import { trackEvent } from '../analytics/analytics.js';
import { insertTransaction } from '../accounts/transaction-store.js';
import { alertFailure } from '../frame/data-write.js';
import { runLedgerWrite, LANDED_WHEN } from '../accounts/ledger-write.js';
import { buildReceiptNote } from './receipt-reading.js';
import { parseAmount, exactAmountText } from '../frame/amount.js';

/** A new empty draft; does not render. */
export function resetReceiptDraft() {
  AppState.receiptReviewDraft = emptyReceiptDraft();
}

export function renderReceiptReview() {
  if (!AppState.receiptReviewOpen) return '';
  const draft = AppState.receiptReviewDraft;
  return (
    '<div class="modal-backdrop"><div class="modal-card modal-card-small receipt-review-modal" role="dialog" ' +
    'aria-modal="true" aria-labelledby="receipt-review-title">' +
    '<div class="modal-header"><div><h3 id="receipt-review-title">Confirm scanned receipt</h3>' +
    '<p>Review the OCR result before saving the expense</p></div>' +
    '<button id="close-modal-btn" class="icon-btn" type="button">\u00d7</button></div>' +
    '<div class="modal-form single-column">' +
    '<div class="field"><label for="receipt-amount">Amount</label>' +
    `${renderAmountInput({ id: 'receipt-amount', value: draft.amount })}</div>` +
    '<div class="field"><label for="receipt-category">Category</label>' +
    `<select id="receipt-category">${renderCategoryOptions(draft.category)}</select></div>` +
    '<div class="field"><label for="receipt-note">Note</label>' +
    `<input id="receipt-note" type="text" ${NOTE_LIMITS} value="${escapeAttribute(draft.note)}" /></div>` +
    '<div class="field"><label for="receipt-date">Date</label>' +
    `<input id="receipt-date" type="date" ${DATE_LIMITS} value="${escapeAttribute(draft.date)}" /></div>` +
    '</div>' +
    '<div class="modal-actions">' +
    '<button id="cancel-receipt-btn" class="secondary-btn" type="button" data-dialog-cancel>Cancel</button>' +
    '<button id="add-receipt-btn" class="primary-btn" type="button">Add expense</button>' +
    '</div></div></div>'
  );
}

function closeReview() {
  AppState.receiptReviewOpen = false;
  renderApp();
}

// The field handlers copy into the draft and never render, so typing does
// not rebuild the page.
function onDraftInput(id, eventName, copy) {
  document
    .getElementById(id)
    ?.addEventListener(eventName, (event) => copy(AppState.receiptReviewDraft, event.target.value));
}

export function bindReceiptReview() {
  if (!AppState.receiptReviewOpen) return;
  bindAmountField('receipt-amount');
  onDraftInput('receipt-amount', 'input', (draft, value) => {
    draft.amount = value;
  });
  onDraftInput('receipt-category', 'change', (draft, value) => {
    draft.category = normalizeCategory(value);
  });
  onDraftInput('receipt-note', 'input', (draft, value) => {
    draft.note = value;
    const merchant = merchantFromNote(value);
    if (merchant) draft.merchant = merchant;
  });
  onDraftInput('receipt-date', 'input', (draft, value) => {
    draft.date = value;
  });
  document.getElementById('close-modal-btn')?.addEventListener('click', closeReview);
  document.getElementById('cancel-receipt-btn')?.addEventListener('click', closeReview);
  document.getElementById('add-receipt-btn')?.addEventListener('click', addCheckedReceipt);
}

// The fields sit in no form, so their limits are checked here, by the
// browser, which shows its own message at the first field that fails.
const REVIEW_FIELD_IDS = ['receipt-amount', 'receipt-note', 'receipt-date'];

function addCheckedReceipt() {
  const fields = REVIEW_FIELD_IDS.map((id) => document.getElementById(id));
  if (fields.every((field) => !field || field.reportValidity())) saveScannedReceipt();
}

/** Saves the draft as an expense; never raises. */
export async function saveScannedReceipt() {
  if (AppState.dataBusy) return;
  const draft = AppState.receiptReviewDraft;
  const amount = parseAmount(draft.amount);
  if (amount === null) {
    window.alert('Enter a valid amount');
    return;
  }
  const category = normalizeCategory(draft.category);
  const merchant = merchantFromNote(draft.note) || String(draft.merchant ?? '').trim();
  const note = draft.note.trim() || buildReceiptNote(merchant, category, null);
  const input = {
    type: 'expense',
    amount,
    exactAmount: exactAmountText(draft.amount),
    category,
    note,
    date: draft.date,
  };
  await runLedgerWrite({
    send: () => insertTransaction(input),
    landed: LANDED_WHEN.added(input),
    reportFailure: alertFailure('Failed to add receipt'),
    finish: () => {
      if (merchant) rememberMerchantCategory(merchant, category);
      trackEvent('transaction_created', { source: 'receipt', type: 'expense', category, amount }, 'transactions');
      AppState.receiptReviewOpen = false;
      AppState.selectedReceiptFile = null;
      resetReceiptDraft();
      AppState.receiptStatusText = `Receipt added: ${formatCurrencyAmount(amount)} \u2022 ${category}`;
      AppState.currentTab = 'transactions';
    },
  });
}
