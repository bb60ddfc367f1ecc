// A list follows the newest word, as request libraries keep it with a
// generation count: every read takes a number when it is sent, and a write
// whose outcome is put into the list moves the count on. An answer may set the
// list only while its number is the count, so a read sent before a newer read,
// or before a write that has landed since, never replaces what came after it.
// A change of account voids every read in flight as well.
import { sameAccountCheck } from './account-state.js';

/** One count, for one list. */
export function readGeneration() {
  let generation = 0;
  // The number of the newest read while its answer has not come: only that
  // read could still set the list.
  let unanswered = null;
  return {
    /**
     * Takes a number for a read being sent; its answer calls the check once.
     * @returns {() => boolean} whether its answer may still set the list
     */
    readSent() {
      const taken = ++generation;
      unanswered = taken;
      const stillSameAccount = sameAccountCheck();
      return () => {
        if (unanswered === taken) unanswered = null;
        return stillSameAccount() && generation === taken;
      };
    },
    /**
     * The list holds a write's outcome now: every read sent before is stale.
     * @returns {boolean} whether that dropped a read in flight that would have set the list
     */
    listWritten() {
      const voided = unanswered === generation;
      generation += 1;
      return voided;
    },
  };
}
