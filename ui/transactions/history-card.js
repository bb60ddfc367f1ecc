// One card of the transaction history.
import { escapeHtml, escapeAttribute } from '../frame/escape.js';
import { formatCurrencyAmount } from '../frame/format.js';
import { normalizeCategory } from '../recognition/categories.js';
import { renderTypeIcon, renderActionIcon } from './icons.js';

function renderActionButton(id, action, label, title) {
  return (
    `<button type="button" class="icon-action-btn ${action}-btn" data-id="${id}" ` +
    `aria-label="${label}" title="${title}">${renderActionIcon(action)}</button>`
  );
}

/**
 * The amount as its card shows it: signed by type, in the current currency (+£1,250.00, -£12.50).
 * @param {import('../accounts/transaction-store.js').Transaction} transaction
 */
export function shownAmount(transaction) {
  const sign = transaction.type === 'income' ? '+' : '-';
  return `${sign}${formatCurrencyAmount(transaction.amount)}`;
}

/** @param {import('../accounts/transaction-store.js').Transaction} transaction */
export function renderHistoryCard(transaction) {
  const typeClass = escapeAttribute(transaction.type);
  const id = escapeAttribute(String(transaction.id));
  return [
    '<div class="transaction-card premium-transaction-card">',
    `<div class="transaction-icon-wrap ${typeClass}">${renderTypeIcon(transaction)}</div>`,
    '<div class="transaction-main"><div class="transaction-top-row">',
    `<div class="transaction-note">${escapeHtml(transaction.note || 'No note')}</div>`,
    `<div class="transaction-top-meta"><span class="type-badge ${typeClass}">${escapeHtml(transaction.type)}</span>`,
    `<span class="transaction-meta">${escapeHtml(transaction.date)}</span></div></div>`,
    '<div class="transaction-meta-row"><span class="transaction-category-pill">',
    `${escapeHtml(normalizeCategory(transaction.category || 'Other'))}</span></div></div>`,
    '<div class="transaction-right premium-transaction-right">',
    `<strong class="transaction-amount ${typeClass}">${escapeHtml(shownAmount(transaction))}</strong>`,
    '<div class="transaction-actions">',
    renderActionButton(id, 'edit', 'Edit transaction', 'Edit'),
    renderActionButton(id, 'delete', 'Delete transaction', 'Delete'),
    '</div></div></div>',
  ].join('');
}
