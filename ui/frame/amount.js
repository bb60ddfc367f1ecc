/** The number's shortest decimal text, no trailing zeros: 12.50 gives "12.5", 40.00 gives "40". */
export function amountText(amount) {
  return String(amount);
}

/**
 * The amount a field's text holds, or null when it is no number or not above 0
 * (an empty text reads 0). Every form that saves an amount checks it here.
 * @returns {number | null}
 */
export function parseAmount(text) {
  const amount = Number(text);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}

/** How many decimals an amount text shows: "12.345" has 3, "40" none. */
export function decimalPlaces(text) {
  const point = text.indexOf('.');
  return point === -1 ? 0 : text.length - point - 1;
}
