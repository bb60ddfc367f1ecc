import { describe, it, expect } from 'vitest';
import { withTransaction, withoutTransaction } from '../../ui/accounts/ledger-order.js';

// The loaded list after a write's own answer, in the backend's order: date, then id.
const t = (id, date) => ({ id, date });
const LIST = [t(3, '2026-11-30'), t(5, '2026-12-01'), t(9, '2026-12-03')];
const ids = (list) => list.map((transaction) => transaction.id);

describe('withTransaction', () => {
  it.each([
    ['an earlier date goes first', t(12, '2026-01-01'), [12, 3, 5, 9]],
    ['the same date goes after the smaller ids', t(12, '2026-12-01'), [3, 5, 12, 9]],
    ['a smaller id on the same date goes before', t(4, '2026-12-01'), [3, 4, 5, 9]],
    ['a later date goes last', t(12, '2027-01-01'), [3, 5, 9, 12]],
    ['an edited row moves to its new date, once', t(9, '2026-11-01'), [9, 3, 5]],
    ['an edited row on its date stays in place', t(5, '2026-12-01'), [3, 5, 9]],
  ])('%s', (_case, stored, expected) => {
    const next = withTransaction(LIST, stored);
    expect(ids(next)).toEqual(expected);
    expect(next.find((transaction) => transaction.id === stored.id)).toBe(stored);
    expect(ids(LIST)).toEqual([3, 5, 9]);
  });
});

describe('withoutTransaction', () => {
  it.each([
    ['drops the id', 5, [3, 9]],
    ['an id not listed changes nothing', 7, [3, 5, 9]],
  ])('%s', (_case, id, expected) => {
    expect(ids(withoutTransaction(LIST, id))).toEqual(expected);
  });
});
