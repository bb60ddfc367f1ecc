// Whether a failed write may still have been stored. The client answers a
// request that got no HTTP answer (the connection lost after it was sent, or
// an answer cut off before its body was read) with status 0, and a server
// error with its 5xx: the backend may have stored the row before either. A
// refusal (4xx) is known to have stored nothing.
const outcomeUnknownRecords = new WeakSet();

/**
 * The error record of a failed write, unchanged, for the writer to raise;
 * remembered when the answer leaves the write's outcome unknown.
 * @param {{error: import('./backend-client.js').BackendError, status: number}} answer
 */
export function writeFailure({ error, status }) {
  if ((status === 0 || status >= 500) && error instanceof Object) outcomeUnknownRecords.add(error);
  return error;
}

/** Whether a write raised this failure without knowing if it was stored. */
export function outcomeUnknown(failure) {
  return failure instanceof Object && outcomeUnknownRecords.has(failure);
}

// A write of unknown outcome whose landing could not be looked up either.
const maybeStoredRecords = new WeakSet();

/** What the alert of such a write adds, so that it is not simply sent again. */
export const MAYBE_STORED_NOTE =
  'The change may have been saved all the same: check the list before you send it again.';

/** Marks a failure whose write may have been stored after all; returns it. */
export function markMaybeStored(failure) {
  if (failure instanceof Object) maybeStoredRecords.add(failure);
  return failure;
}

/** A failure's alert text, with the note when its write may have been stored. */
export function withOutcomeNote(text, failure) {
  return failure instanceof Object && maybeStoredRecords.has(failure) ? `${text}\n\n${MAYBE_STORED_NOTE}` : text;
}
