import { localTodayIsoDate } from './today.js';

/**
 * The web UI's global state. Handlers read and assign its members directly;
 * one that changes what is shown then calls renderApp. Its members get their
 * first values from initAppState (ui/initial-state.js).
 */
export const AppState = {};

export function emptyEditDraft() {
  return { id: null, type: 'expense', amount: '', category: '', note: '', date: localTodayIsoDate() };
}

/** The add form as a new one shows it; a date of null shows the day of each render. */
export function emptyEntryDraft() {
  return { type: 'income', amount: '', category: 'Other', note: '', date: null };
}

export function emptyReceiptDraft() {
  return { amount: '', category: 'Other', note: '', date: localTodayIsoDate(), merchant: '' };
}
