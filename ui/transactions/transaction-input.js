// What the add form and the edit dialog send: their five controls read into a TransactionInput.
import { normalizeCategory } from '../recognition/categories.js';
import { parseAmount, exactAmountText } from '../frame/amount.js';

/** The type select's options, as the add form and the edit dialog offer them. */
export const TYPE_OPTIONS = [
  { value: 'income', text: 'Income' },
  { value: 'expense', text: 'Expense' },
];

/**
 * Reads the controls named by ids (type, amount, category, note, date, in this
 * order) as they are now. Null when one is missing, and, after the alert
 * "Enter a valid amount", when the amount is no number or not above 0 (an
 * empty field reads 0).
 * @param {string[]} ids
 * @returns {import('../accounts/transaction-store.js').TransactionInput | null}
 */
export function readTransactionInput(ids) {
  const controls = ids.map((id) => document.getElementById(id));
  if (controls.some((control) => !control)) return null;
  const [type, amountField, category, note, date] = controls;
  const amount = parseAmount(amountField.value);
  if (amount === null) {
    window.alert('Enter a valid amount');
    return null;
  }
  return {
    type: type.value,
    amount,
    exactAmount: exactAmountText(amountField.value),
    category: normalizeCategory(category.value),
    note: note.value.trim(),
    date: date.value,
  };
}

/** What the controls named by ids hold now, as typed (a missing one gives undefined). */
export function controlValues(ids) {
  return ids.map((id) => document.getElementById(id)?.value);
}
