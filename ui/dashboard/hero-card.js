// The balance card at the top of the dashboard.
import { escapeHtml } from '../frame/escape.js';
import { formatSum } from './amount-sum.js';
import { countText } from './count-text.js';
import { figureEms, figureWidthStyle } from './figure-ems.js';
import { fitRoomAttributes } from './figure-room.js';

/**
 * @typedef {Object} HeroFigures  the period's figures, worked out by the page
 * @property {string} label  the period's label
 * @property {string} message  the balance message
 * @property {number} transactionCount
 * @property {number} categoryCount
 * @property {import('./amount-sum.js').ExactSum} income
 * @property {import('./amount-sum.js').ExactSum} expense
 * @property {import('./amount-sum.js').ExactSum} net
 * @property {import('./amount-sum.js').ExactSum} average
 */

// The figure's width lets the style shrink it to fit its card on one line.
function renderMetric(cardClass, title, figure, caption) {
  return (
    `<div class="overview-metric ${cardClass}"${fitRoomAttributes()}><span>${title}</span>` +
    `<strong ${figureWidthStyle(figure)}>${escapeHtml(figure)}</strong>` +
    `<small>${escapeHtml(caption)}</small></div>`
  );
}

// Wider than half a phone's card holds at the smallest size (13px): the cards stack there.
const HALF_CARD_EMS = 7;

/** @param {HeroFigures} figures */
export function renderHeroCard({ label, message, transactionCount, categoryCount, income, expense, net, average }) {
  const sign = net < 0n ? 'negative' : 'positive';
  const chips = [
    countText(transactionCount, 'transaction', 'transactions'),
    countText(categoryCount, 'category', 'categories'),
    net < 0n ? 'watch spend' : 'cash positive',
  ];
  const metrics = [
    ['income-card', 'Income', formatSum(income), 'Money in'],
    ['expense-card', 'Expenses', formatSum(expense), 'Money out'],
    ['neutral-card', 'Average', formatSum(average), countText(transactionCount, 'entry', 'entries')],
  ];
  const long = metrics.some(([, , figure]) => figureEms(figure) > HALF_CARD_EMS) ? ' long-figures' : '';
  const balance = formatSum(net);
  return (
    '<section class="panel dashboard-hero-card">' +
    `<div class="dashboard-hero-balance"${fitRoomAttributes()}>` +
    `<span class="dashboard-overview-eyebrow">${escapeHtml(label)}</span>` +
    '<h2>Total balance</h2>' +
    `<strong class="dashboard-balance ${sign}" ${figureWidthStyle(balance)}>${escapeHtml(balance)}</strong>` +
    `<p>${escapeHtml(message)}</p>` +
    '</div>' +
    '<div class="dashboard-overview-meta">' +
    chips.map((chip) => `<span class="dashboard-meta-chip">${escapeHtml(chip)}</span>`).join('') +
    '</div>' +
    `<div class="dashboard-overview-metrics premium-metrics-grid${long}">` +
    metrics.map((metric) => renderMetric(...metric)).join('') +
    '</div>' +
    '</section>'
  );
}
