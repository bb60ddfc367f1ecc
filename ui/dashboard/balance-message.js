import { formatCurrencyAmount } from '../frame/format.js';
import { periodLabel } from './periods.js';

/**
 * The verdict under the balance, from the period's totals. The amount is
 * always written without its sign: the wording carries the direction.
 * @param {import('./periods.js').PeriodKey} period
 * @param {{ income: number, expense: number, net: number }} totals
 */
export function balanceMessage(period, { income, expense, net }) {
  const during = periodLabel(period).toLowerCase();
  if (income === 0 && expense === 0) return `Start adding transactions to build a clearer picture for ${during}.`;
  if (net > 0) return `${formatCurrencyAmount(net)} more has come in than gone out during ${during}.`;
  if (net < 0) return `${formatCurrencyAmount(Math.abs(net))} more has gone out than come in during ${during}.`;
  return `Income and expenses are balanced for ${during}.`;
}
