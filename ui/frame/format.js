import { AppState } from './state.js';

// Making a formatter costs far more than using one, and a view formats
// every amount it lists on every render.
const formatters = new Map();

function currencyFormatter(currency) {
  if (!formatters.has(currency)) {
    formatters.set(currency, new Intl.NumberFormat('en-GB', { style: 'currency', currency }));
  }
  return formatters.get(currency);
}

/**
 * The amount in the current currency, en-GB style: £1,234.50, -€12.35, US$5.00.
 * A currency code that the platform rejects (a malformed stored or profile
 * value) must not break a render: the amount is then written with two
 * decimals after the code as given, the way en-GB writes codes it has no sign
 * for ("ABC 5.00"). A decimal text (an exact sum) is formatted exactly, at
 * any number of digits.
 * @param {number | string} amount
 * @returns {string}
 */
export function formatCurrencyAmount(amount) {
  const currency = AppState.currentCurrency;
  try {
    return currencyFormatter(currency).format(amount);
  } catch {
    const digits = new Intl.NumberFormat('en-GB', { minimumFractionDigits: 2, maximumFractionDigits: 2 });
    const text = String(amount);
    const [sign, magnitude] = text.startsWith('-') ? ['-', text.slice(1)] : ['', text];
    const code = String(currency ?? '').trim();
    return code ? `${sign}${code}\u00a0${digits.format(magnitude)}` : `${sign}${digits.format(magnitude)}`;
  }
}
