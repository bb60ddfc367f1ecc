// Amounts are decimals of at most six places, but arrive as binary numbers:
// added as they are, 0.1 + 0.2 exceeds 0.3 and a ledger balanced in pennies
// reads as overspent. Whole units and millionths are therefore added apart,
// each as an integer, and the sum is the number nearest the decimal total.
const MILLIONTHS = 1e6;

/**
 * The sum of two amounts as the number nearest their decimal sum, so that
 * equal decimal totals always give the same number.
 * @param {number} first
 * @param {number} second
 */
export function addAmounts(first, second) {
  const firstWhole = Math.trunc(first);
  const secondWhole = Math.trunc(second);
  let whole = firstWhole + secondWhole;
  let fraction = Math.round((first - firstWhole) * MILLIONTHS) + Math.round((second - secondWhole) * MILLIONTHS);
  whole += Math.trunc(fraction / MILLIONTHS);
  fraction %= MILLIONTHS;
  // One sign for both parts, so one decimal total has one form.
  if (whole > 0 && fraction < 0) {
    whole -= 1;
    fraction += MILLIONTHS;
  } else if (whole < 0 && fraction > 0) {
    whole += 1;
    fraction -= MILLIONTHS;
  }
  // Adding 0 turns a negative zero, which would print as "-£0.00", into 0.
  return whole + fraction / MILLIONTHS + 0;
}

/** The difference of two amounts, as exact as their sum. */
export const subtractAmounts = (first, second) => addAmounts(first, -second);

/** The sum of the amounts, added as addAmounts adds two. */
export const sumAmounts = (amounts) => amounts.reduce((sum, amount) => addAmounts(sum, amount), 0);
