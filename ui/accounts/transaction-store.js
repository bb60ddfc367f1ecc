import { backendClient } from '../frame/backend-client.js';
import { requireUserId } from './current-user.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { AppState } from '../frame/state.js';
import { normalizeCategory } from '../recognition/categories.js';
import { withTransaction, withoutTransaction } from './ledger-order.js';
import { readGeneration } from '../frame/read-generation.js';
import { writeFailure } from '../frame/write-outcome.js';

/**
 * @typedef {'income'|'expense'} TransactionType
 *
 * @typedef {Object} Transaction
 * @property {number} id
 * @property {string} user_id
 * @property {TransactionType} type
 * @property {number} amount
 * @property {string} category  one of CATEGORIES
 * @property {string} note  "" when none
 * @property {string} date  YYYY-MM-DD
 * @property {string} created_at
 *
 * @typedef {Object} TransactionInput
 * @property {TransactionType} type
 * @property {number} amount  greater than 0, checked by the caller
 * @property {string} [exactAmount]  the amount as typed, in plain decimal digits: what is sent
 * @property {string} category
 * @property {string} note  trimmed by the caller
 * @property {string} date  YYYY-MM-DD
 */

const TRANSACTION_COLUMNS = 'id, user_id, type, amount, category, note, date, created_at';

/** What an edit of a row that is gone (deleted on another device, say) raises. */
const TRANSACTION_GONE = 'This transaction no longer exists, so the change was not saved.';

// Only the newest read sets the list, and none sent before a write's rows went into it.
const listReads = readGeneration();

/** @returns {Transaction} */
export function toTransaction(row) {
  return {
    id: Number(row.id),
    user_id: row.user_id,
    type: row.type,
    amount: Number(row.amount),
    category: normalizeCategory(row.category ?? ''),
    note: row.note ?? '',
    date: row.date,
    created_at: row.created_at,
  };
}

/**
 * Replaces loadedTransactions with the user's rows, in the backend's order (date, then id).
 * @returns {Promise<boolean>} whether its answer set the list (one overtaken by newer word does not)
 */
export async function loadTransactions() {
  const userId = requireUserId();
  const isNewest = listReads.readSent();
  let answer;
  try {
    answer = await backendClient
      .from('transactions')
      .select(TRANSACTION_COLUMNS)
      .eq('user_id', userId)
      .order('date', { ascending: true })
      .order('id', { ascending: true });
  } finally {
    // An answer overtaken by a newer read or a write, or for an account that has
    // signed out meanwhile, is dropped: what came after it is the list.
    if (!isNewest()) answer = null;
  }
  if (!answer) return false;
  if (answer.error) throw answer.error;
  AppState.loadedTransactions = (answer.data ?? []).map(toTransaction);
  return true;
}

// What a write sends of a TransactionInput, or of the part of one an edit
// changed: the amount as the exact text that was typed.
const WIRE_FIELDS = {
  type: (input) => input.type,
  amount: (input) => input.exactAmount ?? input.amount,
  category: (input) => normalizeCategory(input.category),
  note: (input) => input.note,
  date: (input) => input.date,
};

function wireFields(input) {
  const fields = {};
  for (const [column, value] of Object.entries(WIRE_FIELDS)) {
    if (Object.hasOwn(input, column)) fields[column] = value(input);
  }
  return fields;
}

// Set when a write's outcome dropped a read in flight: that read would have
// brought news from elsewhere, so the list is loaded again after the write.
let reloadOwed = false;

/** Whether a write since the last call dropped a read in flight; asking clears it. */
export function takeOwedReload() {
  const owed = reloadOwed;
  reloadOwed = false;
  return owed;
}

// A write asks for the rows it stored and puts them into the loaded list, in
// place of the row it names as gone, so the list holds the write even when the
// reload after it fails (that reload is the caller's, apart from the write).
// The answer of an account that has gone meanwhile changes nothing.
function showWrittenRows(stillSameAccount, rows, goneId = null) {
  if (!stillSameAccount()) return;
  if (listReads.listWritten()) reloadOwed = true;
  const kept = goneId === null ? AppState.loadedTransactions : withoutTransaction(AppState.loadedTransactions, goneId);
  AppState.loadedTransactions = (rows ?? []).map(toTransaction).reduce(withTransaction, kept);
}

/** @param {TransactionInput} input */
export async function insertTransaction(input) {
  const userId = requireUserId();
  const stillSameAccount = sameAccountCheck();
  const { data, error, status } = await backendClient
    .from('transactions')
    .insert({ user_id: userId, ...wireFields(input) })
    .select(TRANSACTION_COLUMNS);
  if (error) throw writeFailure({ error, status });
  showWrittenRows(stillSameAccount, data);
}

/**
 * Writes only the fields given, so what another device changed meanwhile in
 * the others stays.
 * @param {number} id @param {Partial<TransactionInput>} change
 */
export async function updateTransaction(id, change) {
  const userId = requireUserId();
  const stillSameAccount = sameAccountCheck();
  const { data, error, status } = await backendClient
    .from('transactions')
    .update(wireFields(change))
    .eq('id', id)
    .eq('user_id', userId)
    .select(TRANSACTION_COLUMNS);
  if (error) throw writeFailure({ error, status });
  // The row that came back takes the old one's place; with none, none of that
  // id is left, and the change was written nowhere.
  showWrittenRows(stillSameAccount, data, id);
  if (!data?.length) throw new Error(TRANSACTION_GONE);
}

export async function deleteTransaction(id) {
  const userId = requireUserId();
  const stillSameAccount = sameAccountCheck();
  const { error, status } = await backendClient.from('transactions').delete().eq('id', id).eq('user_id', userId);
  if (error) throw writeFailure({ error, status });
  showWrittenRows(stillSameAccount, [], id);
}
