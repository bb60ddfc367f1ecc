// A write of a transaction (add, edit, delete) in the busy frame: reported as
// it landed, then the whole list loaded again as work of its own.
import { AppState } from '../frame/state.js';
import { runDataWrite } from '../frame/data-write.js';
import { loadTransactions, takeOwedReload } from './transaction-store.js';
import { outcomeUnknown, markMaybeStored } from '../frame/write-outcome.js';
import { loadBehindPage } from '../frame/behind-page.js';

export { LANDED_WHEN } from './write-landed.js';

/** What a failed reload says after a write that went through: nothing invites the write again. */
export const LIST_NOT_REFRESHED = {
  saved: 'Saved, but the list could not be refreshed',
  deleted: 'Deleted, but the list could not be refreshed',
};

/**
 * Loads the list to see whether a write whose answer was lost landed.
 * @returns {Promise<boolean|null>} null when the list could not be loaded
 */
async function landedInReloadedList(before, landed) {
  try {
    if (await loadTransactions()) return landed(before, AppState.loadedTransactions);
  } catch (failure) {
    console.error(failure);
  }
  return null;
}

/**
 * runDataWrite, followed by the reload of the list once the write has gone
 * through. A write that fails without a definite answer (no HTTP answer, one
 * cut off, a 5xx) may have been stored: the list is loaded first, and a write
 * found in it (`landed`, given the lists before and after) is reported as one
 * whose answer came; one not found gets its failure report, and when the list
 * could not be loaded either, that report says the change may have been
 * saved. A write that dropped a read in flight loads the list again after
 * itself whatever its outcome, so the list ends as the database has it.
 * @param {Object} write
 * @param {() => Promise<unknown>} write.send
 * @param {(before: object[], after: object[]) => boolean} write.landed
 * @param {(failure: unknown) => void} write.reportFailure
 * @param {() => void} write.finish
 * @param {'saved'|'deleted'} [write.done]  what the write did, for the text of a failed reload
 * @returns {Promise<boolean|null>} as runDataWrite
 */
export async function runLedgerWrite({ send, landed, reportFailure, finish, done = 'saved' }) {
  const before = AppState.loadedTransactions;
  let listLoaded = false;
  takeOwedReload();
  const sendFindingOut = async () => {
    try {
      await send();
    } catch (failure) {
      if (!outcomeUnknown(failure)) throw failure;
      const found = await landedInReloadedList(before, landed);
      listLoaded = found !== null;
      if (found) return;
      throw found === null ? markMaybeStored(failure) : failure;
    }
  };
  const result = await runDataWrite(sendFindingOut, reportFailure, finish, {
    reload: async () => {
      if (!listLoaded) await loadTransactions();
    },
    failureText: LIST_NOT_REFRESHED[done],
  });
  if (result === false && takeOwedReload()) await loadBehindPage(loadTransactions);
  return result;
}
