// The busy frame around a write: the busy panel while it runs, a fresh render after.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { failureMessage } from './failure-message.js';

/**
 * Runs the write behind the busy panel; a failure goes to reportFailure, never further.
 * @returns {Promise<boolean>} whether the write went through
 */
export async function runDataWrite(write, reportFailure) {
  AppState.dataBusy = true;
  renderApp();
  try {
    await write();
    return true;
  } catch (failure) {
    reportFailure(failure);
    return false;
  } finally {
    AppState.dataBusy = false;
    renderApp();
  }
}

/** The usual report: the console, then an error's own message or the action's fixed text. */
export function alertFailure(fixedText) {
  return (failure) => {
    console.error(failure);
    window.alert(failureMessage(failure, fixedText));
  };
}
