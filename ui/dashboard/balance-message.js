import { formatSum, ZERO_SUM } from './amount-sum.js';
import { periodLabel } from './periods.js';

/**
 * The verdict under the balance, from the period's totals. The amount is
 * always written without its sign: the wording carries the direction.
 * @param {import('./periods.js').PeriodKey} period
 * @param {{ income: bigint, expense: bigint, net: bigint }} totals  exact sums
 */
export function balanceMessage(period, { income, expense, net }) {
  const during = periodLabel(period).toLowerCase();
  if (income === ZERO_SUM && expense === ZERO_SUM)
    return `Start adding transactions to build a clearer picture for ${during}.`;
  if (net > 0n) return `${formatSum(net)} more has come in than gone out during ${during}.`;
  if (net < 0n) return `${formatSum(-net)} more has gone out than come in during ${during}.`;
  return `Income and expenses are balanced for ${during}.`;
}
