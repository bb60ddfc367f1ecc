// The loaded list as a write's own answer changes it, in the backend's order
// (date, then id), so the list stays true when the reload after the write
// fails. New lists, new records: nothing changes a loaded transaction.

/** @typedef {import('./transaction-store.js').Transaction} Transaction */

const comesBefore = (a, b) => a.date < b.date || (a.date === b.date && a.id < b.id);

/**
 * The list with the stored transaction in its place, in place of any of the same id.
 * @param {Transaction[]} list
 * @param {Transaction} stored
 */
export function withTransaction(list, stored) {
  const others = withoutTransaction(list, stored.id);
  const at = others.findIndex((transaction) => comesBefore(stored, transaction));
  return at === -1 ? [...others, stored] : [...others.slice(0, at), stored, ...others.slice(at)];
}

/** @param {Transaction[]} list @param {number} id */
export function withoutTransaction(list, id) {
  return list.filter((transaction) => transaction.id !== id);
}
