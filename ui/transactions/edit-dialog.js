// The "Edit transaction" dialog: it corrects one transaction and teaches the
// merchant memory. Its controls copy what is typed into the draft, so every
// render while it is open (a save's, a reload's, a resize's) shows it.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { escapeAttribute } from '../frame/escape.js';
import { renderCategoryOptions } from '../recognition/category-options.js';
import { merchantFromNote, rememberMerchantCategory } from '../recognition/category-memory.js';
import { trackEvent } from '../analytics/analytics.js';
import { updateTransaction } from '../accounts/transaction-store.js';
import { amountText, decimalPlaces } from '../frame/amount.js';
import { readTransactionInput, controlValues, TYPE_OPTIONS } from './transaction-input.js';
import { renderField, renderOptions, DATE_LIMITS, NOTE_LIMITS } from '../frame/field-markup.js';
import { renderAmountInput, bindAmountField } from '../frame/amount-field.js';
import { alertFailure } from '../frame/data-write.js';
import { runLedgerWrite, LANDED_WHEN } from '../accounts/ledger-write.js';
import { copyFieldsIntoDraft } from '../frame/draft-fields.js';

/**
 * @typedef {Object} EditDraft  the transaction under edit: as opened, then as typed
 * @property {number|null} id
 * @property {import('../accounts/transaction-store.js').TransactionType} type
 * @property {string} amount  the number's shortest decimal text
 * @property {string} category
 * @property {string} note
 * @property {string} date  YYYY-MM-DD
 * @property {EditFields} [opened]  the fields as the dialog opened with them, the base of what changed
 *
 * @typedef {Pick<EditDraft, 'type'|'amount'|'category'|'note'|'date'>} EditFields
 */

const DRAFT_FIELD_IDS = {
  type: 'edit-type',
  amount: 'edit-amount',
  category: 'edit-category',
  note: 'edit-note',
  date: 'edit-date',
};
const CONTROL_IDS = Object.values(DRAFT_FIELD_IDS);
const FIELD_NAMES = Object.keys(DRAFT_FIELD_IDS);

/** @returns {EditDraft} */
export function toEditDraft(transaction) {
  const { id, type, amount, category, note, date } = transaction;
  const fields = { type, amount: amountText(amount), category, note: note ?? '', date };
  return { id, ...fields, opened: { ...fields } };
}

/**
 * What an edit sends: the fields whose text differs from the one the dialog
 * opened with, as read for sending. A field left alone is neither sent nor
 * held to today's limits, so another device's change of it stays, and a
 * stored amount that no form could type is kept digit for digit.
 * @param {EditFields} opened  @param {EditFields} typed  the controls' texts
 * @param {import('../accounts/transaction-store.js').TransactionInput} input  the same, read for sending
 */
export function changedFields(opened, typed, input) {
  const change = {};
  for (const field of FIELD_NAMES) {
    if (typed[field] === opened[field]) continue;
    change[field] = input[field];
    if (field === 'amount') change.exactAmount = input.exactAmount;
  }
  return change;
}

function findLoaded(id) {
  return AppState.loadedTransactions.find((transaction) => transaction.id === id);
}

// A change of account closes the dialog (it belongs to the account). It stays
// open when its transaction leaves the list, deleted on another device say, so
// what was typed is not lost: saving it says the transaction no longer exists.
function isShown() {
  return AppState.editDialogOpen && AppState.editDialogDraft.id !== null;
}

/** Opens the dialog on a loaded transaction; an id that is not loaded does nothing. */
export function openEditDialog(id) {
  const transaction = findLoaded(id);
  if (!transaction) return;
  AppState.editDialogDraft = toEditDraft(transaction);
  AppState.editDialogOpen = true;
  renderApp();
}

/** Closes the dialog; the draft stays as it was. */
export function closeEditDialog() {
  AppState.editDialogOpen = false;
  renderApp();
}

// Pennies, as in the add form; a row stored with more decimals (a scanned
// receipt could be saved so) keeps its own, so it can be saved unchanged.
// They follow the stored amount, not the draft: after a refused save the
// draft holds what was typed, which says nothing of the row's decimals. A row
// that is gone has none.
function editAmountDecimals(transaction) {
  return Math.max(2, transaction ? decimalPlaces(amountText(transaction.amount)) : 0);
}

function renderTypeSelect(selectedType) {
  return `<select id="edit-type" name="edit-type">${renderOptions(TYPE_OPTIONS, selectedType)}</select>`;
}

export function renderEditDialog() {
  if (!isShown()) return '';
  const draft = AppState.editDialogDraft;
  const stored = findLoaded(draft.id);
  // While a save runs the dialog is drawn again; its button must not start a second one.
  const saveDisabled = AppState.dataBusy ? ' disabled' : '';
  return [
    '<div class="modal-backdrop"><div class="modal-card modal-card-small edit-modal-card" role="dialog" ' +
      'aria-modal="true" aria-labelledby="edit-dialog-title">',
    '<div class="modal-header"><div><h3 id="edit-dialog-title">Edit transaction</h3>',
    '<p>Update the transaction and save your changes</p></div>',
    '<button id="close-edit-modal-btn" class="icon-btn" type="button">&times;</button></div>',
    '<form id="edit-transaction-form" class="modal-form single-column edit-transaction-form">',
    renderField('edit-type', 'Type', renderTypeSelect(draft.type)),
    renderField(
      'edit-amount',
      'Amount',
      renderAmountInput({
        id: 'edit-amount',
        value: draft.amount,
        decimals: editAmountDecimals(stored),
        stored: draft.opened?.amount,
      }),
    ),
    renderField(
      'edit-category',
      'Category',
      `<select id="edit-category">${renderCategoryOptions(draft.category)}</select>`,
    ),
    renderField(
      'edit-note',
      'Note',
      `<input id="edit-note" type="text" ${NOTE_LIMITS} value="${escapeAttribute(draft.note)}" />`,
    ),
    renderField(
      'edit-date',
      'Date',
      `<input id="edit-date" type="date" ${DATE_LIMITS} value="${escapeAttribute(draft.date)}" />`,
    ),
    '<div class="modal-actions edit-modal-actions">',
    '<button id="cancel-edit" class="secondary-btn" type="button" data-dialog-cancel>Cancel</button>',
    `<button id="save-edit" class="primary-btn" type="submit"${saveDisabled}>Save changes</button>`,
    '</div></form></div></div>',
  ].join('');
}

async function saveEdit(event) {
  event.preventDefault();
  if (AppState.dataBusy) return;
  const input = readTransactionInput(CONTROL_IDS);
  if (!input) return;
  const { id, opened } = AppState.editDialogDraft;
  const [type, amount, category, note, date] = controlValues(CONTROL_IDS);
  const typed = { type, amount, category, note, date };
  AppState.editDialogDraft = { id, ...typed, opened };
  const change = changedFields(opened ?? {}, typed, input);
  // Nothing changed, nothing to write.
  if (Object.keys(change).length === 0) {
    closeEditDialog();
    return;
  }
  await runLedgerWrite({
    send: () => updateTransaction(id, change),
    landed: LANDED_WHEN.edited(id, change),
    reportFailure: alertFailure('Failed to update transaction'),
    finish: () => {
      const merchant = merchantFromNote(input.note);
      if (merchant) rememberMerchantCategory(merchant, input.category);
      trackEvent(
        'transaction_updated',
        { transaction_id: id, type: input.type, category: input.category, amount: input.amount },
        'transactions',
      );
      closeEditDialog();
    },
  });
}

export function bindEditDialog() {
  if (!isShown()) return;
  copyFieldsIntoDraft(DRAFT_FIELD_IDS, () => AppState.editDialogDraft);
  bindAmountField('edit-amount');
  document.getElementById('edit-transaction-form')?.addEventListener('submit', saveEdit);
  document.getElementById('cancel-edit')?.addEventListener('click', closeEditDialog);
  document.getElementById('close-edit-modal-btn')?.addEventListener('click', closeEditDialog);
}
