import { AppState } from '../frame/state.js';

/** The period switch, in the order shown. */
export const PERIOD_BUTTONS = Object.freeze([
  { period: '7d', text: 'Week' },
  { period: '30d', text: 'Month' },
  { period: '12m', text: '12M' },
  { period: 'all', text: 'All' },
]);

export function renderPeriodButtons() {
  const buttons = PERIOD_BUTTONS.map(({ period, text }) => {
    const active = period === AppState.dashboardPeriod ? ' active' : '';
    return `<button type="button" class="period-btn${active}" data-period="${period}">${text}</button>`;
  }).join('');
  return `<div class="dashboard-periods dashboard-periods-inline">${buttons}</div>`;
}
