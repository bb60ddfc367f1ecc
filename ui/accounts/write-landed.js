// Whether a write whose answer was lost is in the list loaded after it: the
// list then tells what the lost answer would have.
import { normalizeCategory } from '../recognition/categories.js';

// Each field as the list holds it and as the write sent it.
const FIELD_MATCHES = {
  type: (transaction, sent) => transaction.type === sent.type,
  amount: (transaction, sent) => transaction.amount === Number(sent.exactAmount ?? sent.amount),
  category: (transaction, sent) => transaction.category === normalizeCategory(sent.category),
  note: (transaction, sent) => transaction.note === sent.note,
  date: (transaction, sent) => transaction.date === sent.date,
};

/** Whether the transaction holds every field that was sent. */
export function holdsFields(transaction, sent) {
  return Object.entries(FIELD_MATCHES).every(
    ([field, matches]) => !Object.hasOwn(sent, field) || matches(transaction, sent),
  );
}

/**
 * The tests of a landed write, each given the list before the write and the
 * list loaded after it.
 */
export const LANDED_WHEN = {
  /** An add: a row that was not there before holds what was sent. */
  added: (input) => (before, after) => {
    const known = new Set(before.map((transaction) => transaction.id));
    return after.some((transaction) => !known.has(transaction.id) && holdsFields(transaction, input));
  },
  /** An edit: its row holds what was sent. */
  edited: (id, change) => (_before, after) =>
    after.some((transaction) => transaction.id === id && holdsFields(transaction, change)),
  /** A delete: its row is gone. */
  deleted: (id) => (_before, after) => !after.some((transaction) => transaction.id === id),
};
