// Amount texts of the forms and the search.

/** The number's shortest decimal text, no trailing zeros: 12.50 gives "12.5", 40.00 gives "40". */
export function amountText(amount) {
  return String(amount);
}

/** The typed amount as a number, or null when it is no number or not above 0 (an empty field reads 0). */
export function readPositiveAmount(text) {
  const amount = Number(text);
  return Number.isFinite(amount) && amount > 0 ? amount : null;
}
