// Search texts and cards are made again on every keystroke for every loaded
// transaction; a cache per transaction object keeps that cheap. It is safe
// because a load, or a write's answer, puts new records in the list and
// nothing changes one.

/**
 * Wraps a pure function of one transaction so that each transaction object is
 * computed once while versionOf() (what else the result depends on) stays the same.
 * @template T
 * @param {(transaction: object) => T} compute
 * @param {() => unknown} [versionOf]
 * @returns {(transaction: object) => T}
 */
export function cachedPerTransaction(compute, versionOf = () => null) {
  const cache = new WeakMap();
  return (transaction) => {
    const version = versionOf();
    const hit = cache.get(transaction);
    if (hit !== undefined && hit.version === version) return hit.value;
    const value = compute(transaction);
    cache.set(transaction, { version, value });
    return value;
  };
}
