// The dashboard: the chosen period's balance, cash-flow chart and categories.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import {
  expenseTotal,
  incomeTotal,
  netTotal,
  periodAverage,
  periodChartSubtitle,
  periodLabel,
  transactionsInPeriod,
} from './periods.js';
import { balanceMessage } from './balance-message.js';
import { buildChartSeries } from './chart-series.js';
import { buildCategoryBreakdown } from './category-breakdown.js';
import { renderHeroCard } from './hero-card.js';
import { renderPeriodButtons } from './period-buttons.js';
import { renderBarChart } from './bar-chart.js';
import { renderCategoryDonut } from './category-donut.js';
import { fitRooms } from './figure-room.js';

export function renderDashboardPage() {
  const period = AppState.dashboardPeriod;
  const breakdown = buildCategoryBreakdown(period);
  const totals = { income: incomeTotal(period), expense: expenseTotal(period), net: netTotal(period) };
  const hero = renderHeroCard({
    ...totals,
    label: periodLabel(period),
    message: balanceMessage(period, totals),
    transactionCount: transactionsInPeriod(period).length,
    categoryCount: breakdown.length,
    average: periodAverage(period),
  });
  return (
    hero +
    '<section class="dashboard-grid">' +
    '<section class="panel dashboard-chart-panel">' +
    '<div class="panel-header dashboard-chart-header">' +
    `<div><h3>Cash flow trend</h3><span class="chart-subtitle">${periodChartSubtitle(period)}</span></div>` +
    renderPeriodButtons() +
    '</div>' +
    renderBarChart(buildChartSeries(period), period) +
    '</section>' +
    '<section class="panel dashboard-categories-panel">' +
    '<div class="panel-header">' +
    '<div><h3>Categories</h3><span class="chart-subtitle">How the full budget is split by category</span></div>' +
    '</div>' +
    renderCategoryDonut(breakdown) +
    '</section>' +
    '</section>'
  );
}

function bindSwitch(selector, apply) {
  for (const button of document.querySelectorAll(selector)) {
    button.addEventListener('click', () => {
      apply(button);
      renderApp();
    });
  }
}

export function bindDashboardPage() {
  fitRooms(document);
  bindSwitch('.period-btn', (button) => {
    AppState.dashboardPeriod = button.dataset.period;
  });
  bindSwitch('.category-donut-switch-btn', (button) => {
    AppState.categoryChartMode = button.dataset.categoryMode;
  });
}
