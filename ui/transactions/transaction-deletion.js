// Deleting a transaction from its history card: at once, without a question.
import { trackEvent } from '../analytics/analytics.js';
import { deleteTransaction } from '../accounts/transaction-store.js';
import { runDataWrite, alertFailure } from '../frame/data-write.js';

/** Never raises; a failure ends in an alert. @param {number} id */
export function deleteHistoryTransaction(id) {
  return runDataWrite(
    () => deleteTransaction(id),
    alertFailure('Failed to delete transaction'),
    () => trackEvent('transaction_deleted', { transaction_id: id }, 'transactions'),
  );
}
