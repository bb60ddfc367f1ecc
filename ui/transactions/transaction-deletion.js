// Deleting a transaction from its history card: at once, without a question.
import { trackEvent } from '../analytics/analytics.js';
import { deleteTransaction } from '../accounts/transaction-store.js';
import { alertFailure } from '../frame/data-write.js';
import { runLedgerWrite, LANDED_WHEN } from '../accounts/ledger-write.js';

/** Never raises; a refused delete ends in an alert, a delete that went through takes its card away. @param {number} id */
export function deleteHistoryTransaction(id) {
  return runLedgerWrite({
    send: () => deleteTransaction(id),
    landed: LANDED_WHEN.deleted(id),
    reportFailure: alertFailure('Failed to delete transaction'),
    finish: () => trackEvent('transaction_deleted', { transaction_id: id }, 'transactions'),
    done: 'deleted',
  });
}
