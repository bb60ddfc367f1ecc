// An amount field is a text field with a decimal keyboard, not a number
// field: a number field's value is the browser's reading of the text ("12."
// reads "12", "1e" reads ""), and it hides its caret from scripts, so neither
// a draft nor a redraw could give back what was typed. The limits a number
// field would check are checked here instead and set as the field's custom
// validity, so the browser still stops a submit and shows the message.
import { escapeAttribute } from './escape.js';

// The backend's limit: an amount below a trillion.
const DIGITS_BEFORE_POINT = 12;
const PLAIN_DECIMAL = /^(?=\.?\d)(\d*)(?:\.(\d*))?$/;

/** The largest amount a field of that many decimals takes: the last step below a trillion. */
function largestAmountText(decimals) {
  return `${'9'.repeat(DIGITS_BEFORE_POINT)}.${'9'.repeat(decimals)}`;
}

/**
 * What is wrong with an amount field's text, in the browser's own words, or
 * "" when nothing is. Zero passes: refusing it is the save's, with its alert.
 * @param {string} text
 * @param {number} decimals  how many decimals the field takes (trailing zeros aside)
 */
export function amountFieldMessage(text, decimals = 2) {
  const typed = text.trim();
  if (typed === '') return 'Please fill out this field.';
  if (typed.startsWith('-') && PLAIN_DECIMAL.test(typed.slice(1))) return 'Value must be greater than or equal to 0.';
  const plain = PLAIN_DECIMAL.exec(typed);
  if (!plain) return 'Please enter a number.';
  // Counted in digits, not as a float, which cannot tell a trillion from just below it.
  const [, whole, fraction = ''] = plain;
  if (whole.replace(/^0+/, '').length > DIGITS_BEFORE_POINT) {
    return `Value must be less than or equal to ${largestAmountText(decimals)}.`;
  }
  if (fraction.replace(/0+$/, '').length > decimals) {
    return `Please enter a number with at most ${decimals} decimal places.`;
  }
  return '';
}

/**
 * The input element of an amount field; its checks come with `bindAmountField`.
 * `stored` is the text of the amount as it was opened for an edit: left as it
 * is, it is not sent, so no limit of today's form holds it back.
 * @param {{ id: string, name?: string, value: string, decimals?: number, placeholder?: string, stored?: string }} field
 */
export function renderAmountInput({ id, name, value, decimals = 2, placeholder, stored }) {
  const nameAttribute = name ? ` name="${name}"` : '';
  const placeholderAttribute = placeholder ? ` placeholder="${escapeAttribute(placeholder)}"` : '';
  const storedAttribute = stored === undefined ? '' : ` data-stored="${escapeAttribute(stored)}"`;
  return (
    `<input id="${id}"${nameAttribute} type="text" inputmode="decimal" data-decimals="${decimals}"${storedAttribute}` +
    ` required${placeholderAttribute} value="${escapeAttribute(value)}" />`
  );
}

/**
 * Keeps the amount field's validity message true to its text: at once, as
 * it is drawn (a redraw brings back a draft), and at every change.
 */
export function bindAmountField(id) {
  const field = document.getElementById(id);
  if (!field) return;
  const decimals = Number(field.dataset.decimals);
  const { stored } = field.dataset;
  const check = () => field.setCustomValidity(field.value === stored ? '' : amountFieldMessage(field.value, decimals));
  check();
  field.addEventListener('input', check);
  field.addEventListener('change', check);
}
