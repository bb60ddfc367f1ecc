import { backendClient } from '../frame/backend-client.js';
import { requireUserId } from './current-user.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { AppState } from '../frame/state.js';
import { normalizeCategory } from '../recognition/categories.js';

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
 * @property {string} category
 * @property {string} note  trimmed by the caller
 * @property {string} date  YYYY-MM-DD
 */

const TRANSACTION_COLUMNS = 'id, user_id, type, amount, category, note, date, created_at';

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

/** Replaces loadedTransactions with the user's rows, in the backend's order (date, then id). */
export async function loadTransactions() {
  const userId = requireUserId();
  const stillSameAccount = sameAccountCheck();
  const { data, error } = await backendClient
    .from('transactions')
    .select(TRANSACTION_COLUMNS)
    .eq('user_id', userId)
    .order('date', { ascending: true })
    .order('id', { ascending: true });
  // An answer for an account that has signed out meanwhile is dropped.
  if (!stillSameAccount()) return;
  if (error) throw error;
  AppState.loadedTransactions = (data ?? []).map(toTransaction);
}

function writableFields(input) {
  return {
    type: input.type,
    amount: input.amount,
    category: normalizeCategory(input.category),
    note: input.note,
    date: input.date,
  };
}

/** @param {TransactionInput} input */
export async function insertTransaction(input) {
  const userId = requireUserId();
  const { error } = await backendClient.from('transactions').insert({ user_id: userId, ...writableFields(input) });
  if (error) throw error;
  await loadTransactions();
}

/** @param {number} id @param {TransactionInput} input */
export async function updateTransaction(id, input) {
  const userId = requireUserId();
  const { error } = await backendClient
    .from('transactions')
    .update(writableFields(input))
    .eq('id', id)
    .eq('user_id', userId);
  if (error) throw error;
  await loadTransactions();
}

export async function deleteTransaction(id) {
  const userId = requireUserId();
  const { error } = await backendClient.from('transactions').delete().eq('id', id).eq('user_id', userId);
  if (error) throw error;
  await loadTransactions();
}
