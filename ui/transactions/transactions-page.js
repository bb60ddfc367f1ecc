// The transactions view: scan panel, entry form and history.
import { renderScanPanel, bindScanPanel } from './scan-panel.js';
import { renderEntryForm, bindEntryForm } from './entry-form.js';
import { renderHistoryPanel, bindHistoryPanel } from './history.js';
import { renderIconSprite } from './icons.js';

export function renderTransactionsPage() {
  return (
    '<section class="page-header"><div><h2>Transactions</h2>' +
    '<p>Add income, expenses, and scan receipts</p></div></section>' +
    renderScanPanel() +
    renderEntryForm() +
    renderHistoryPanel() +
    renderIconSprite()
  );
}

export function bindTransactionsPage() {
  bindEntryForm();
  bindScanPanel();
  bindHistoryPanel();
}
