// The history panel: type filter, search, category filter and the list of cards.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { escapeAttribute } from '../frame/escape.js';
import { CATEGORY_OPTIONS } from '../recognition/category-options.js';
import { renderOptions } from '../frame/field-markup.js';
import { filterHistory } from './history-filter.js';
import { renderHistoryCard } from './history-card.js';
import { cachedPerTransaction } from './per-transaction-cache.js';
import { keepCardHeights } from './card-heights.js';
import { openEditDialog } from './edit-dialog.js';
import { deleteHistoryTransaction } from './transaction-deletion.js';

const TYPE_FILTERS = [
  { value: 'all', label: 'All' },
  { value: 'income', label: 'Income' },
  { value: 'expense', label: 'Expenses' },
];

const SEARCH_ATTRIBUTES =
  'type="search" enterkeyhint="search" inputmode="search" autocapitalize="off" autocorrect="off" ' +
  'spellcheck="false" placeholder="Search note, date, category..."';

function renderTypeFilters() {
  const buttons = TYPE_FILTERS.map(({ value, label }) => {
    const active = value === AppState.historyTypeFilter ? ' active' : '';
    return `<button type="button" class="filter-btn${active}" data-filter="${value}">${label}</button>`;
  });
  return `<div class="panel-actions"><div class="filter-group">${buttons.join('')}</div></div>`;
}

function renderToolbar() {
  return (
    '<div class="history-toolbar">' +
    '<div class="field history-search-field"><label for="transaction-search">Search</label>' +
    `<input id="transaction-search" name="transaction-search" ${SEARCH_ATTRIBUTES} ` +
    `value="${escapeAttribute(AppState.historySearchText)}" /></div>` +
    '<div class="field history-category-field"><label for="history-category-filter">Category</label>' +
    '<select id="history-category-filter" name="history-category-filter">' +
    `<option value="all">All categories</option>${renderOptions(CATEGORY_OPTIONS, AppState.historyCategoryFilter)}</select></div>` +
    '</div>'
  );
}

// A card shows its amount in the current currency, and nothing else outside
// the transaction. Cards are the bulk of a render and the same on every
// keystroke, so each is made into elements once and moved into each new
// list rather than parsed again (thousands of cards, a dozen elements each).
const cachedCard = cachedPerTransaction(
  (transaction) => {
    const template = document.createElement('template');
    template.innerHTML = renderHistoryCard(transaction);
    return template.content.firstElementChild;
  },
  () => AppState.currentCurrency,
);

// What the list of the last render shows, newest first, for its bind to fill in.
let listedTransactions = [];

// Newest first: the loaded order is date, then id, ascending.
function renderList() {
  const shown = filterHistory();
  listedTransactions = shown.slice().reverse();
  if (shown.length === 0)
    return '<div class="transactions-list"><div class="empty-state">No transactions found</div></div>';
  return '<div class="transactions-list"></div>';
}

// One by one into a fragment: a spread of a long ledger would pass more
// arguments than an engine takes.
function fillList(list) {
  const listed = listedTransactions.map((transaction) => [transaction.id, cachedCard(transaction)]);
  keepCardHeights(listed);
  if (listed.length === 0) return;
  const cards = document.createDocumentFragment();
  for (const [, card] of listed) cards.append(card);
  list.append(cards);
}

export function renderHistoryPanel() {
  return (
    '<section class="panel"><div class="panel-header">' +
    '<div><h3>Transaction history</h3><span class="chart-subtitle">Search by note, date, category, or amount</span></div>' +
    renderTypeFilters() +
    '</div>' +
    renderToolbar() +
    renderList() +
    '</section>'
  );
}

// The search renders on every keystroke; the render loop gives the new field
// the focus and caret back. An input method's composition lives in the field:
// replacing the field mid-word makes the input method write the word again
// into the new one, so the text is copied but drawn only when the composition
// ends. Some engines send one more input after that end, to the field the
// end's render replaced.
function searchHistory(event) {
  const field = event.target;
  AppState.historySearchText = field.value;
  if (event.isComposing || !field.isConnected) return;
  renderApp();
}

// One listener for the whole list rather than two per card.
function onCardButton(event) {
  const button = event.target.closest('.edit-btn, .delete-btn');
  if (!button) return;
  const id = Number(button.dataset.id);
  if (button.classList.contains('edit-btn')) openEditDialog(id);
  else deleteHistoryTransaction(id);
}

export function bindHistoryPanel() {
  for (const button of document.querySelectorAll('.filter-group .filter-btn')) {
    button.addEventListener('click', () => {
      AppState.historyTypeFilter = button.dataset.filter;
      renderApp();
    });
  }
  const search = document.getElementById('transaction-search');
  search?.addEventListener('input', searchHistory);
  search?.addEventListener('compositionend', searchHistory);
  document.getElementById('history-category-filter')?.addEventListener('change', (event) => {
    AppState.historyCategoryFilter = event.target.value;
    renderApp();
  });
  const list = document.querySelector('.transactions-list');
  if (!list) return;
  fillList(list);
  list.addEventListener('click', onCardButton);
}
