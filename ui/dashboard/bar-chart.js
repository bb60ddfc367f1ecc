// The cash-flow bar chart: an income and an expense bar per bucket.
import { escapeAttribute, escapeHtml } from '../frame/escape.js';
import { formatSum, sumNumber } from './amount-sum.js';
import { figureEms, figureWidthStyle } from './figure-ems.js';
import { fitRoomAttributes } from './figure-room.js';

const TALLEST_BAR_PX = 140;
// Small values stay visible, and an empty bucket still shows a stub.
const SHORTEST_FILLED_BAR_PX = 10;
const EMPTY_BAR_PX = 4;
const SCROLL_PX_PER_BUCKET = 84;
const SCROLL_MIN_WIDTH_PX = 420;
const SCROLL_HINT_MIN_BUCKETS = 6;

const BARS_CLASS = {
  '7d': 'chart-bars dual-chart chart-bars-static',
  '30d': 'chart-bars dual-chart chart-bars-static',
  '12m': 'chart-bars dual-chart chart-bars-static chart-bars-compact',
  all: 'chart-bars dual-chart chart-bars-scrollable',
};

/** The chart's scale: its largest value, but never below 1, so amounts under 1 do not fill the chart. */
export function chartScale(buckets) {
  return Math.max(1, ...buckets.flatMap((bucket) => [sumNumber(bucket.income), sumNumber(bucket.expense)]));
}

/** A bar's height in px, unrounded, for a value as a number. */
export function barHeight(value, scale) {
  return Math.max((value / scale) * TALLEST_BAR_PX, value > 0 ? SHORTEST_FILLED_BAR_PX : EMPTY_BAR_PX);
}

const LEGEND =
  '<div class="chart-legend">' +
  '<div class="chart-legend-item"><span class="legend-dot income-dot"></span><span>Income</span></div>' +
  '<div class="chart-legend-item"><span class="legend-dot expense-dot"></span><span>Expense</span></div>' +
  '</div>';

function renderBar(kind, sum, scale) {
  const height = barHeight(sumNumber(sum), scale);
  return `<div class="chart-bar ${kind}-bar" style="height: ${escapeAttribute(height)}px"></div>`;
}

// A caption is drawn at 10px at least. It needs the room its wider figure
// takes at that size, rounded up to one of these steps; in a group narrower
// than that (the stylesheet has a rule per step) it runs up the bar instead,
// and beyond the last step, the most room a caption has, it always does.
const CAPTION_MIN_PX = 10;
const CAPTION_ROOM_STEPS_PX = [32, 40, 48, 56, 64, 74];
// A group narrower than a month's three letters runs its label down too.
const LABEL_ROOM_PX = 24;
// The groups of a chart that fits its panel share its width; their room is measured.
const FITTED_GROUP = fitRoomAttributes([LABEL_ROOM_PX, ...CAPTION_ROOM_STEPS_PX]);

/** The room a figure needs on one line at the smallest caption size, as a step; null when no group has it. */
export function captionRoom(figure) {
  const needed = figureEms(figure) * CAPTION_MIN_PX;
  return CAPTION_ROOM_STEPS_PX.find((step) => step >= needed) ?? null;
}

// Sized by the wider of its two figures, which each keep to one line.
function renderCaption(bucket) {
  if (bucket.income === 0n && bucket.expense === 0n) return '<div class="chart-bar-value"></div>';
  const figures = [formatSum(bucket.income), formatSum(bucket.expense)];
  const widest = figures.reduce((a, b) => (figureEms(b) > figureEms(a) ? b : a));
  const room = captionRoom(widest);
  const fit = room === null ? ' class="chart-bar-value upright"' : ` class="chart-bar-value" data-room="${room}"`;
  return `<div${fit} ${figureWidthStyle(widest)}>${escapeHtml(figures.join(' / '))}</div>`;
}

function renderBarGroup(bucket, scale, fitted) {
  return (
    `<div class="chart-bar-group"${fitted ? FITTED_GROUP : ''}>` +
    renderCaption(bucket) +
    '<div class="chart-bar-wrap dual-bar-wrap">' +
    renderBar('income', bucket.income, scale) +
    renderBar('expense', bucket.expense, scale) +
    '</div>' +
    `<div class="chart-label">${escapeHtml(bucket.label)}</div>` +
    '</div>'
  );
}

/**
 * @param {import('./chart-series.js').ChartBucket[]} buckets
 * @param {import('./periods.js').PeriodKey} period
 */
export function renderBarChart(buckets, period) {
  if (buckets.length === 0) return '<div class="empty-state">No chart data yet</div>';
  const scrolling = period === 'all';
  const hint =
    scrolling && buckets.length >= SCROLL_HINT_MIN_BUCKETS
      ? '<span class="chart-scroll-hint">Scroll sideways to see the full period</span>'
      : '';
  const width = Math.max(SCROLL_PX_PER_BUCKET * buckets.length, SCROLL_MIN_WIDTH_PX);
  const widthStyle = scrolling ? ` style="width: max(100%, ${escapeAttribute(width)}px)"` : '';
  const scale = chartScale(buckets);
  return (
    '<div class="chart-card">' +
    `<div class="chart-meta">${LEGEND}${hint}</div>` +
    // The scrolling area takes focus, so the keyboard can scroll it too.
    (scrolling
      ? '<div class="chart-scroll-area is-scrollable" tabindex="0" role="region" aria-label="Cash flow over all time">'
      : '<div class="chart-scroll-area">') +
    `<div class="${BARS_CLASS[period]}"${widthStyle}>` +
    buckets.map((bucket) => renderBarGroup(bucket, scale, !scrolling)).join('') +
    '</div></div></div>'
  );
}
