// A write of a transaction (add, edit, delete) in the busy frame: reported by
// the write's own answer, then the whole list loaded again as work of its own.
import { runDataWrite } from '../frame/data-write.js';
import { loadTransactions } from './transaction-store.js';
import { outcomeUnknown } from '../frame/write-outcome.js';
import { loadBehindPage } from '../frame/behind-page.js';

/** What a failed reload says after a write that went through: nothing invites the write again. */
export const LIST_NOT_REFRESHED = {
  saved: 'Saved, but the list could not be refreshed',
  deleted: 'Deleted, but the list could not be refreshed',
};

/**
 * runDataWrite, followed by the reload of the list once the write has gone
 * through. A write that failed without knowing whether it was stored reloads
 * the list behind the page after its alert, so that a stored row shows before
 * the person sends it again; that reload's failure adds nothing to the alert.
 * @param {'saved'|'deleted'} [done]  what the write did, for the text of a failed reload
 * @returns {Promise<boolean|null>} as runDataWrite
 */
export async function runLedgerWrite(write, reportFailure, finish, done = 'saved') {
  let storedUnknown = false;
  const reportAndNote = (failure) => {
    storedUnknown = outcomeUnknown(failure);
    reportFailure(failure);
  };
  const landed = await runDataWrite(write, reportAndNote, finish, {
    reload: loadTransactions,
    failureText: LIST_NOT_REFRESHED[done],
  });
  if (landed === false && storedUnknown) await loadBehindPage(loadTransactions);
  return landed;
}
