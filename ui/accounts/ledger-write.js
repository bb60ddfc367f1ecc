// A write of a transaction (add, edit, delete) in the busy frame: reported by
// the write's own answer, then the whole list loaded again as work of its own.
import { runDataWrite } from '../frame/data-write.js';
import { loadTransactions } from './transaction-store.js';

/** What a failed reload says after a write that went through: nothing invites the write again. */
export const LIST_NOT_REFRESHED = {
  saved: 'Saved, but the list could not be refreshed',
  deleted: 'Deleted, but the list could not be refreshed',
};

/**
 * runDataWrite, followed by the reload of the list once the write has gone through.
 * @param {'saved'|'deleted'} [done]  what the write did, for the text of a failed reload
 */
export function runLedgerWrite(write, reportFailure, finish, done = 'saved') {
  return runDataWrite(write, reportFailure, finish, {
    reload: loadTransactions,
    failureText: LIST_NOT_REFRESHED[done],
  });
}
