// The "Add transaction" form. Its values live only in its controls, so every
// render brings it back at its defaults.
import { renderCategoryOptions } from '../recognition/category-options.js';
import { localTodayIsoDate } from '../frame/today.js';
import { trackEvent } from '../analytics/analytics.js';
import { insertTransaction } from '../accounts/transaction-store.js';
import { readTransactionInput, controlValues } from './transaction-input.js';
import { renderField, amountLimits, DATE_LIMITS, NOTE_LIMITS } from '../frame/field-markup.js';
import { runDataWrite } from '../frame/data-write.js';

const FIELD_IDS = ['type', 'amount', 'category', 'note', 'date'];

export function renderEntryForm() {
  return (
    '<section class="panel"><div class="panel-header"><h3>Add transaction</h3></div>' +
    '<form id="transaction-form" class="transaction-form">' +
    renderField(
      'type',
      'Type',
      '<select id="type" name="type"><option value="income">Income</option><option value="expense">Expense</option></select>',
    ) +
    renderField(
      'amount',
      'Amount',
      `<input id="amount" name="amount" type="number" ${amountLimits()} placeholder="0.00" />`,
    ) +
    renderField(
      'category',
      'Category',
      `<select id="category" name="category">${renderCategoryOptions('Other')}</select>`,
    ) +
    renderField(
      'note',
      'Note',
      `<input id="note" name="note" type="text" ${NOTE_LIMITS} placeholder="Example: Market sale" />`,
      ' field-wide',
    ) +
    renderField('date', 'Date', `<input id="date" name="date" type="date" ${DATE_LIMITS} />`) +
    '<div class="form-actions"><button type="submit" class="primary-btn add-transaction-btn">Add transaction</button></div>' +
    '</form></section>'
  );
}

/** The six-line alert of a failed add; a backend record shows all four fields. */
export function addFailureText(failure) {
  const field = (name, fallback) => failure?.[name] || fallback;
  return [
    'Add transaction failed',
    '',
    `message: ${field('message', 'unknown')}`,
    `code: ${field('code', '-')}`,
    `details: ${field('details', '-')}`,
    `hint: ${field('hint', '-')}`,
  ].join('\n');
}

// The render after a refused add draws the form afresh; what was typed goes back in.
function refill(values) {
  FIELD_IDS.forEach((id, index) => {
    const field = document.getElementById(id);
    if (field) field.value = values[index];
  });
}

async function submitEntryForm(event) {
  event.preventDefault();
  const input = readTransactionInput(FIELD_IDS);
  if (!input) return;
  const typed = controlValues(FIELD_IDS);
  const added = await runDataWrite(
    () => insertTransaction(input),
    (failure) => {
      console.error('ADD TRANSACTION ERROR:', failure);
      window.alert(addFailureText(failure));
    },
    () =>
      trackEvent(
        'transaction_created',
        { source: 'manual', type: input.type, category: input.category, amount: input.amount },
        'transactions',
      ),
  );
  // The form is the next account's once this one has gone: nothing goes back in.
  if (added === false) refill(typed);
}

export function bindEntryForm() {
  const date = document.getElementById('date');
  if (date && !date.value) date.value = localTodayIsoDate();
  document.getElementById('transaction-form')?.addEventListener('submit', submitEntryForm);
}
