/** The number's shortest decimal text, no trailing zeros: 12.50 gives "12.5", 40.00 gives "40". */
export function amountText(amount) {
  return String(amount);
}

const PLAIN_DECIMAL = /^(\d*)(?:\.(\d*))?$/;

/**
 * The amount a field's text holds, or null when it is no number or not above 0
 * (an empty text reads 0). Every form that saves an amount checks it here.
 * @returns {number | null}
 */
export function parseAmount(text) {
  const amount = Number(text);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

/**
 * The typed amount as the decimal text that is sent, digit for digit: a
 * binary number cannot hold 99999999999.99999, and the backend keeps six
 * decimals below a trillion. Leading zeros and trailing decimal zeros go
 * ("012.50" gives "12.5"); null for text that is no plain decimal number.
 * @returns {string | null}
 */
export function exactAmountText(text) {
  const plain = PLAIN_DECIMAL.exec(String(text).trim());
  if (!plain || !/\d/.test(plain[0])) return null;
  const whole = plain[1].replace(/^0+/, '') || '0';
  const fraction = (plain[2] ?? '').replace(/0+$/, '');
  return fraction ? `${whole}.${fraction}` : whole;
}

/** How many decimals an amount text shows: "12.345" has 3, "40" none. */
export function decimalPlaces(text) {
  const point = text.indexOf('.');
  return point === -1 ? 0 : text.length - point - 1;
}
