// The "Add transaction" form. What is typed into it lives in its draft in
// AppState until it is added or the account changes, so every render shows it.
import { AppState, emptyEntryDraft } from '../frame/state.js';
import { renderCategoryOptions } from '../recognition/category-options.js';
import { localTodayIsoDate } from '../frame/today.js';
import { escapeAttribute } from '../frame/escape.js';
import { trackEvent } from '../analytics/analytics.js';
import { insertTransaction } from '../accounts/transaction-store.js';
import { runLedgerWrite, LANDED_WHEN } from '../accounts/ledger-write.js';
import { withOutcomeNote } from '../frame/write-outcome.js';
import { readTransactionInput, controlValues, TYPE_OPTIONS } from './transaction-input.js';
import { renderField, renderOptions, DATE_LIMITS, NOTE_LIMITS } from '../frame/field-markup.js';
import { renderAmountInput, bindAmountField } from '../frame/amount-field.js';
import { copyFieldsIntoDraft } from '../frame/draft-fields.js';

const FIELD_IDS = { type: 'type', amount: 'amount', category: 'category', note: 'note', date: 'date' };
const CONTROL_IDS = Object.values(FIELD_IDS);

export function renderEntryForm() {
  const draft = AppState.entryFormDraft;
  return (
    '<section class="panel"><div class="panel-header"><h3>Add transaction</h3></div>' +
    '<form id="transaction-form" class="transaction-form">' +
    renderField('type', 'Type', `<select id="type" name="type">${renderOptions(TYPE_OPTIONS, draft.type)}</select>`) +
    renderField(
      'amount',
      'Amount',
      renderAmountInput({ id: 'amount', name: 'amount', value: draft.amount, placeholder: '0.00' }),
    ) +
    renderField(
      'category',
      'Category',
      `<select id="category" name="category">${renderCategoryOptions(draft.category)}</select>`,
    ) +
    renderField(
      'note',
      'Note',
      `<input id="note" name="note" type="text" ${NOTE_LIMITS} placeholder="Example: Market sale" ` +
        `value="${escapeAttribute(draft.note)}" />`,
      ' field-wide',
    ) +
    renderField(
      'date',
      'Date',
      `<input id="date" name="date" type="date" ${DATE_LIMITS} ` +
        `value="${escapeAttribute(draft.date ?? localTodayIsoDate())}" />`,
    ) +
    '<div class="form-actions"><button type="submit" class="primary-btn add-transaction-btn">Add transaction</button></div>' +
    '</form></section>'
  );
}

/** The six-line alert of a failed add; a backend record shows all four fields. */
export function addFailureText(failure) {
  const field = (name, fallback) => failure?.[name] || fallback;
  const lines = [
    'Add transaction failed',
    '',
    `message: ${field('message', 'unknown')}`,
    `code: ${field('code', '-')}`,
    `details: ${field('details', '-')}`,
    `hint: ${field('hint', '-')}`,
  ];
  return withOutcomeNote(lines.join('\n'), failure);
}

async function submitEntryForm(event) {
  event.preventDefault();
  const input = readTransactionInput(CONTROL_IDS);
  if (!input) return;
  // The draft holds what is sent, so the renders around the add show it.
  const [type, amount, category, note, date] = controlValues(CONTROL_IDS);
  AppState.entryFormDraft = { type, amount, category, note, date };
  await runLedgerWrite({
    send: () => insertTransaction(input),
    landed: LANDED_WHEN.added(input),
    reportFailure: (failure) => {
      console.error('ADD TRANSACTION ERROR:', failure);
      window.alert(addFailureText(failure));
    },
    finish: () => {
      AppState.entryFormDraft = emptyEntryDraft();
      trackEvent(
        'transaction_created',
        { source: 'manual', type: input.type, category: input.category, amount: input.amount },
        'transactions',
      );
    },
  });
}

export function bindEntryForm() {
  copyFieldsIntoDraft(FIELD_IDS, () => AppState.entryFormDraft);
  bindAmountField('amount');
  document.getElementById('transaction-form')?.addEventListener('submit', submitEntryForm);
}
