// Amounts are decimals of at most six places below a trillion, but arrive as
// binary numbers: added as they are, 0.1 + 0.2 exceeds 0.3, and a total past
// 2^53 millionths (a few billion) has no room left for its pennies. Sums are
// therefore counts of millionths in a BigInt, exact at any size, and are
// turned into decimal text to be shown and into a number only for ratios.
import { formatCurrencyAmount } from '../frame/format.js';

/** @typedef {bigint} ExactSum  a count of millionths */

const PLACES = 6;
const SCALE = 10n ** BigInt(PLACES);
const FAST_LIMIT = 1e9;

/** Nothing, as an exact sum. */
export const ZERO_SUM = 0n;

/**
 * The amount as an exact sum. The number's shortest decimal text is the
 * decimal it was read from (for every amount of up to 15 digits); places past
 * the sixth, which no stored amount has, are rounded half away from zero.
 * @param {number} amount
 * @returns {ExactSum}
 */
export function exactAmount(amount) {
  // Below a billion the number's millionths are well inside 2^53 and the
  // product's error far below half of one, so rounding it is exact.
  if (Math.abs(amount) < FAST_LIMIT) return BigInt(Math.round(amount * 1e6));
  const text = String(amount);
  // Far below a millionth (1e-7) or no finite number at all.
  if (!/^-?\d+(\.\d+)?$/.test(text)) return Number.isFinite(amount) ? BigInt(Math.round(amount * 1e6)) : 0n;
  const negative = text.startsWith('-');
  const [whole, fraction = ''] = (negative ? text.slice(1) : text).split('.');
  let millionths = BigInt(whole) * SCALE + BigInt(fraction.slice(0, PLACES).padEnd(PLACES, '0'));
  if (fraction.length > PLACES && fraction[PLACES] >= '5') millionths += 1n;
  return negative ? -millionths : millionths;
}

/**
 * The sum's shortest decimal text, no trailing zeros: "-12.5", "40", "0".
 * @param {ExactSum} sum
 */
export function sumText(sum) {
  const negative = sum < 0n;
  const magnitude = negative ? -sum : sum;
  const fraction = String(magnitude % SCALE)
    .padStart(PLACES, '0')
    .replace(/0+$/, '');
  const text = `${magnitude / SCALE}${fraction ? `.${fraction}` : ''}`;
  return negative ? `-${text}` : text;
}

/** The sum as the nearest number, for ratios and sizes (never for a shown figure). @param {ExactSum} sum */
export const sumNumber = (sum) => Number(sumText(sum));

/** The sum in the current currency, to the penny as the formatter rounds it. @param {ExactSum} sum */
export const formatSum = (sum) => formatCurrencyAmount(sumText(sum));

/**
 * The mean of a sum over a count, to the millionth, half away from zero.
 * @param {ExactSum} sum
 * @param {number} count  above 0
 * @returns {ExactSum}
 */
export function sumMean(sum, count) {
  const divisor = BigInt(count);
  const half = sum < 0n ? -divisor : divisor;
  return (sum * 2n + half) / (2n * divisor);
}
