// The category donut for one transaction type, with its switch and legends.
import { AppState } from '../frame/state.js';
import { escapeAttribute, escapeHtml } from '../frame/escape.js';
import { countText } from './count-text.js';
import { formatSum, sumNumber, ZERO_SUM } from './amount-sum.js';

/** Row i takes colour i mod 6; the sixth is kept for the folded "Other" row. */
export const DONUT_PALETTE = Object.freeze(['#5ab2ff', '#3dd598', '#ffd166', '#ff6b6b', '#7c83fd', '#8ea0b7']);

const ROWS_SHOWN_AS_THEY_ARE = 5;

// In the view box 0 0 42 42 a radius of 15.915 gives a circumference of 100,
// so dash lengths read as percentages.
const RING = 'cx="21" cy="21" r="15.915" fill="transparent"';
const RING_STROKE_WIDTH = '4.15';

const CHART_MODES = [
  { mode: 'expense', text: 'Expense' },
  { mode: 'income', text: 'Income' },
];

/**
 * @typedef {import('./category-breakdown.js').CategoryTotal & { colour: string, share: number }} DonutRow
 */

// Exact, as the period's totals are, so that shares of pennies such as 0.1
// and 0.05 of 0.16 come out right (62.5 % shows as 63 %, not 62 %).
const donutTotal = (rows) => rows.reduce((sum, row) => sum + row.total, ZERO_SUM);

/**
 * The rows the donut shows for a type: the categories with some of it, in
 * breakdown order (not sorted again by the shown sum), each with `total` set
 * to that sum; beyond the fifth they fold into one "Other" row, which can
 * stand beside a real "Other" category.
 * @param {import('./category-breakdown.js').CategoryTotal[]} categoryTotals
 * @param {'expense'|'income'} mode
 * @returns {DonutRow[]}
 */
export function donutRows(categoryTotals, mode) {
  const rows = categoryTotals
    .map((entry) => ({ ...entry, total: mode === 'income' ? entry.income : entry.expense }))
    .filter((row) => row.total > 0n);
  const shown = rows.slice(0, ROWS_SHOWN_AS_THEY_ARE);
  const rest = rows.slice(ROWS_SHOWN_AS_THEY_ARE);
  const restTotal = donutTotal(rest);
  if (restTotal > 0n) {
    const restCount = rest.reduce((sum, row) => sum + row.transactionCount, 0);
    shown.push({
      category: 'Other',
      income: ZERO_SUM,
      expense: ZERO_SUM,
      total: restTotal,
      transactionCount: restCount,
    });
  }
  const sum = donutTotal(shown);
  return shown.map((row, index) => ({
    ...row,
    colour: DONUT_PALETTE[index % DONUT_PALETTE.length],
    share: sum === ZERO_SUM ? 0 : (sumNumber(row.total) / sumNumber(sum)) * 100,
  }));
}

const percentText = (share) => `${Math.round(share)}%`;

function renderSwitch() {
  const buttons = CHART_MODES.map(({ mode, text }) => {
    const pressed = mode === AppState.categoryChartMode;
    return (
      `<button type="button" class="category-donut-switch-btn${pressed ? ' active' : ''}" ` +
      `data-category-mode="${mode}" aria-pressed="${pressed}">${text}</button>`
    );
  }).join('');
  // Two toggle buttons, not tabs: they switch the one chart rather than show panels of their own.
  return `<div class="category-donut-switch" role="group" aria-label="Category chart type">${buttons}</div>`;
}

// The dash offset of 25 starts the first segment at the top of the circle;
// each later one starts where the one before it ends.
function renderSegments(rows) {
  let before = 0;
  return rows
    .map((row) => {
      const circle =
        `<circle class="donut-segment" ${RING} stroke="${escapeAttribute(row.colour)}" ` +
        `stroke-width="${RING_STROKE_WIDTH}" stroke-dasharray="${escapeAttribute(`${row.share} ${100 - row.share}`)}" ` +
        `stroke-dashoffset="${escapeAttribute(25 - before)}"></circle>`;
      before += row.share;
      return circle;
    })
    .join('');
}

const dot = (row) => `<span class="category-legend-dot" style="background: ${escapeAttribute(row.colour)}"></span>`;

function renderInlinePill(row) {
  return (
    `<div class="category-inline-pill">${dot(row)}` +
    `<span class="category-inline-name">${escapeHtml(row.category)}</span>` +
    `<strong>${escapeHtml(percentText(row.share))}</strong></div>`
  );
}

function renderLegendRow(row) {
  const detail = `${percentText(row.share)} \u2022 ${countText(row.transactionCount, 'transaction', 'transactions')}`;
  return (
    `<div class="category-legend-row">${dot(row)}` +
    `<div class="category-legend-copy"><strong>${escapeHtml(row.category)}</strong><small>${escapeHtml(detail)}</small></div>` +
    `<span class="category-legend-total">${escapeHtml(formatSum(row.total))}</span></div>`
  );
}

/** @param {import('./category-breakdown.js').CategoryTotal[]} categoryTotals in breakdown order */
export function renderCategoryDonut(categoryTotals) {
  const mode = AppState.categoryChartMode;
  const rows = donutRows(categoryTotals, mode);
  // The switch stays in the empty state, so that a ledger with only one type can still show the other.
  if (rows.length === 0) {
    return (
      '<div class="category-donut-empty">' +
      renderSwitch() +
      `<div class="empty-state">No ${escapeHtml(mode)} categories in this period</div>` +
      '</div>'
    );
  }
  const sum = donutTotal(rows);
  return (
    '<div class="category-donut-layout">' +
    '<div class="category-donut-card">' +
    renderSwitch() +
    '<svg viewBox="0 0 42 42" class="category-donut-chart" aria-hidden="true">' +
    `<circle ${RING} stroke="rgba(142,160,183,0.14)" stroke-width="${RING_STROKE_WIDTH}"></circle>` +
    renderSegments(rows) +
    '<circle cx="21" cy="21" r="11.4" class="category-donut-core"></circle>' +
    '</svg>' +
    `<div class="category-donut-summary"><strong>${escapeHtml(formatSum(sum))}</strong>` +
    `<span>Total ${escapeHtml(mode)}</span></div>` +
    `<div class="category-donut-inline-legend">${rows.map(renderInlinePill).join('')}</div>` +
    '</div>' +
    `<div class="category-donut-legend">${rows.map(renderLegendRow).join('')}</div>` +
    '</div>'
  );
}
