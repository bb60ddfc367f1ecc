// The balance card at the top of the dashboard.
import { escapeHtml } from '../frame/escape.js';
import { formatCurrencyAmount } from '../frame/format.js';
import { countText } from './count-text.js';

/**
 * @typedef {Object} HeroFigures  the period's figures, worked out by the page
 * @property {string} label  the period's label
 * @property {string} message  the balance message
 * @property {number} transactionCount
 * @property {number} categoryCount
 * @property {number} income
 * @property {number} expense
 * @property {number} net
 * @property {number} average
 */

// The figure's length lets the style shrink it to fit its card on one line.
function renderMetric(cardClass, title, value, caption) {
  const figure = formatCurrencyAmount(value);
  return (
    `<div class="overview-metric ${cardClass}"><span>${title}</span>` +
    `<strong style="--figure-chars: ${figure.length}">${escapeHtml(figure)}</strong>` +
    `<small>${escapeHtml(caption)}</small></div>`
  );
}

/** @param {HeroFigures} figures */
export function renderHeroCard({ label, message, transactionCount, categoryCount, income, expense, net, average }) {
  const sign = net < 0 ? 'negative' : 'positive';
  const chips = [
    countText(transactionCount, 'transaction', 'transactions'),
    countText(categoryCount, 'category', 'categories'),
    net < 0 ? 'watch spend' : 'cash positive',
  ];
  return (
    '<section class="panel dashboard-hero-card">' +
    '<div class="dashboard-hero-balance">' +
    `<span class="dashboard-overview-eyebrow">${escapeHtml(label)}</span>` +
    '<h2>Total balance</h2>' +
    `<strong class="dashboard-balance ${sign}">${escapeHtml(formatCurrencyAmount(net))}</strong>` +
    `<p>${escapeHtml(message)}</p>` +
    '</div>' +
    '<div class="dashboard-overview-meta">' +
    chips.map((chip) => `<span class="dashboard-meta-chip">${escapeHtml(chip)}</span>`).join('') +
    '</div>' +
    '<div class="dashboard-overview-metrics premium-metrics-grid">' +
    renderMetric('income-card', 'Income', income, 'Money in') +
    renderMetric('expense-card', 'Expenses', expense, 'Money out') +
    renderMetric('neutral-card', 'Average', average, countText(transactionCount, 'entry', 'entries')) +
    '</div>' +
    '</section>'
  );
}
