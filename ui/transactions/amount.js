/** The number's shortest decimal text, no trailing zeros: 12.50 gives "12.5", 40.00 gives "40". */
export function amountText(amount) {
  return String(amount);
}
