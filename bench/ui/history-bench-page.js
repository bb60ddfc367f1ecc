// The app's frame with a made-up signed-in account and no backend: the
// benchmark sets loadedTransactions directly and times renders in the page.
import '../../ui/styles/app.css';
import { AppState } from '../../ui/frame/state.js';
import { initAppState } from '../../ui/initial-state.js';
import { findAppContainer, installScreens, renderApp } from '../../ui/frame/render.js';
import { SCREENS } from '../../ui/screens.js';
import { CATEGORIES } from '../../ui/recognition/categories.js';

const MERCHANTS = [
  'Tesco',
  'Shell',
  'Costa',
  'Amazon',
  'Royal Mail',
  'Screwfix',
  'Office World',
  'EE',
  'Uber',
  'Café Rouge',
];

// A fixed sequence, so every run lists the same transactions.
function pseudoRandom(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

/** count transactions over two years, in the backend's order: date, then id. */
function madeUpTransactions(count) {
  const next = pseudoRandom(7);
  const start = Date.UTC(2024, 0, 1);
  const rows = [];
  for (let id = 1; id <= count; id += 1) {
    const income = next() < 0.3;
    const merchant = MERCHANTS[Math.floor(next() * MERCHANTS.length)];
    const amount = Math.round(next() * 50000) / 100 + 0.01;
    rows.push({
      id,
      user_id: 'bench-user',
      type: income ? 'income' : 'expense',
      amount,
      category: income ? 'Sales' : CATEGORIES[Math.floor(next() * CATEGORIES.length)],
      note: income ? `Invoice ${id}` : `${merchant} | VAT ${(amount / 6).toFixed(2)}`,
      date: new Date(start + Math.floor(next() * 730) * 86400000).toISOString().slice(0, 10),
      created_at: '',
    });
  }
  return rows.sort((a, b) => (a.date === b.date ? a.id - b.id : a.date < b.date ? -1 : 1));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Reading a layout value makes the engine finish style and layout now.
const forceLayout = () => document.body.getBoundingClientRect().height;

function timed(action, runs) {
  const script = [];
  const withLayout = [];
  for (let i = 0; i < runs; i += 1) {
    const started = performance.now();
    action(i);
    const ran = performance.now();
    forceLayout();
    script.push(ran - started);
    withLayout.push(performance.now() - started);
  }
  return { scriptMs: median(script), withLayoutMs: median(withLayout) };
}

function keystroke(texts) {
  return (i) => {
    const field = document.getElementById('transaction-search');
    field.value = texts[i % texts.length];
    field.setSelectionRange(field.value.length, field.value.length);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
}

function setUp(count) {
  initAppState();
  Object.assign(AppState, {
    authBusy: false,
    currentUserId: 'bench-user',
    currentTab: 'transactions',
    loadedTransactions: madeUpTransactions(count),
  });
  renderApp();
  forceLayout();
}

window.historyBench = {
  run(count, runs) {
    setUp(count);
    const render = timed(() => renderApp(), runs);
    // Typed into, the box has the focus; each render must give it back.
    document.getElementById('transaction-search').focus();
    // Every date holds "2": each keystroke lists every transaction again.
    const everyRow = timed(keystroke(['2', '20']), runs);
    const listed = document.querySelectorAll('.transaction-card').length;
    // Typing a merchant's name letter by letter, the list narrowing as it goes.
    const word = 'screwfix';
    const narrowing = timed(keystroke([...word].map((_, i) => word.slice(0, i + 1))), runs);
    const focusKept = document.activeElement?.id === 'transaction-search';
    AppState.historySearchText = '';
    return { render, everyRow, narrowing, listed, focusKept };
  },
};

installScreens(SCREENS);
findAppContainer();
window.historyBenchReady = true;
