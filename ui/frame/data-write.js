// The busy frame around a write: the busy panel while it runs, a fresh render after.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { sameAccountCheck } from './account-state.js';
import { failureMessage } from './failure-message.js';

/**
 * Runs the write behind the busy panel, then `finish` once it has gone
 * through; a failure goes to reportFailure, never further. A write belongs to
 * the account it was started for: once that has gone, the write still lands
 * as sent, but nothing after it (finish, failure report, the panel's end)
 * reaches the next account's page.
 * @returns {Promise<boolean|null>} whether the write went through; null once its account has gone
 */
export async function runDataWrite(write, reportFailure, finish = () => {}) {
  const stillSameAccount = sameAccountCheck();
  AppState.dataBusy = true;
  renderApp();
  try {
    await write();
    if (!stillSameAccount()) return null;
    finish();
    return true;
  } catch (failure) {
    if (!stillSameAccount()) {
      console.error(failure);
      return null;
    }
    reportFailure(failure);
    return false;
  } finally {
    if (stillSameAccount()) {
      AppState.dataBusy = false;
      renderApp();
    }
  }
}

/** The usual report: the console, then an error's own message or the action's fixed text. */
export function alertFailure(fixedText) {
  return (failure) => {
    console.error(failure);
    window.alert(failureMessage(failure, fixedText));
  };
}
