// A load behind the page as it stands: no busy panel, and one render once its
// data has come, so open dialogs and what was typed stay.
import { renderApp } from './render.js';
import { sameAccountCheck } from './account-state.js';

/**
 * Never raises; a failure goes to the console and leaves the page as it was.
 * @param {(stillSameAccount: () => boolean) => Promise<void>} load
 */
export async function loadBehindPage(load) {
  const stillSameAccount = sameAccountCheck();
  try {
    await load(stillSameAccount);
  } catch (failure) {
    console.error(failure);
    return;
  }
  if (stillSameAccount()) renderApp();
}
