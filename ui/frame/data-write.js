// The busy frame around a write: the page marked busy while it runs, a fresh render after.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { sameAccountCheck } from './account-state.js';
import { failureMessage } from './failure-message.js';
import { withOutcomeNote } from './write-outcome.js';

/**
 * @typedef {Object} ReloadAfterWrite  work that follows a write that went through
 * @property {() => Promise<void>} reload
 * @property {string} failureText  all that a failed reload says: the write itself went through
 */

/**
 * Runs the write with the page marked busy, then `finish` once the backend has
 * answered it as done; a refused write goes to reportFailure, never further.
 * A reload after it is separate work: its failure never makes the write a
 * failed one. A write belongs to the account it was started for: once that
 * has gone, the write still lands as sent, but nothing after it (finish,
 * reload, failure report, the panel's end) reaches the next account's page.
 * @param {() => Promise<unknown>} write
 * @param {(failure: unknown) => void} reportFailure
 * @param {() => void} [finish]
 * @param {ReloadAfterWrite} [afterwards]
 * @returns {Promise<boolean|null>} whether the write went through; null once its account has gone
 */
export async function runDataWrite(write, reportFailure, finish = () => {}, afterwards = null) {
  const stillSameAccount = sameAccountCheck();
  AppState.dataBusy = true;
  renderApp();
  try {
    try {
      await write();
    } catch (failure) {
      if (!stillSameAccount()) {
        console.error(failure);
        return null;
      }
      reportFailure(failure);
      return false;
    }
    if (!stillSameAccount()) return null;
    finishLandedWrite(finish);
    if (afterwards) await reloadAfterWrite(afterwards, stillSameAccount);
    return stillSameAccount() ? true : null;
  } finally {
    if (stillSameAccount()) {
      AppState.dataBusy = false;
      renderApp();
    }
  }
}

// The write has landed whatever happens here.
function finishLandedWrite(finish) {
  try {
    finish();
  } catch (failure) {
    console.error(failure);
  }
}

async function reloadAfterWrite({ reload, failureText }, stillSameAccount) {
  try {
    await reload();
  } catch (failure) {
    console.error(failure);
    if (stillSameAccount()) window.alert(failureText);
  }
}

/** The usual report: the console, then an error's own message or the action's fixed text. */
export function alertFailure(fixedText) {
  return (failure) => {
    console.error(failure);
    window.alert(withOutcomeNote(failureMessage(failure, fixedText), failure));
  };
}
