// The transaction store as the view tests mock it, apart from the harness so
// that a mock factory can load it before any module of the app (the harness
// imports the app, which imports the store). A test file mocks the store with
//   vi.mock('../../ui/accounts/transaction-store.js', async () =>
//     (await import('./transaction-store-mock.js')).mockTransactionStore());
import { vi } from 'vitest';

/**
 * What the store was given, and how it answers: a failure set here is thrown
 * by the next write, a reload failure by the next reload; `meanwhile` runs
 * while a write is in flight.
 */
export const storeCalls = { inserted: [], reloads: 0, failure: null, reloadFailure: null, meanwhile: null };

/** An insert records its input (or throws the set failure); a reload only counts. */
export function mockTransactionStore() {
  return {
    loadTransactions: vi.fn(async () => {
      storeCalls.reloads += 1;
      if (storeCalls.reloadFailure) throw storeCalls.reloadFailure;
      return true;
    }),
    takeOwedReload: vi.fn(() => false),
    insertTransaction: vi.fn(async (input) => {
      storeCalls.meanwhile?.();
      if (storeCalls.failure) throw storeCalls.failure;
      storeCalls.inserted.push(input);
    }),
  };
}
