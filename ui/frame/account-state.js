// What belongs to the signed-in account, listed once: its data, its receipt
// scan, its dialogs, what was typed into its forms and not saved, and the
// view settings chosen while it was signed in.
// All of it starts afresh on every change of account, sign-out included, so
// nothing of one account reaches the next.
import { AppState, emptyEditDraft, emptyEntryDraft, emptyReceiptDraft } from './state.js';

const ACCOUNT_MEMBERS = {
  loadedTransactions: () => [],
  historyTypeFilter: () => 'all',
  dashboardPeriod: () => '30d',
  historySearchText: () => '',
  historyCategoryFilter: () => 'all',
  categoryChartMode: () => 'expense',
  selectedReceiptFile: () => null,
  receiptStatusText: () => '',
  scanInProgress: () => false,
  // A load or a write of the account under way; the load that fills an
  // account's page draws the busy panel in the page's place.
  dataBusy: () => false,
  dataLoading: () => false,
  receiptReviewOpen: () => false,
  editDialogOpen: () => false,
  editDialogDraft: emptyEditDraft,
  receiptReviewDraft: emptyReceiptDraft,
  entryFormDraft: emptyEntryDraft,
  // What was typed over the settings in force; null when nothing was.
  settingsDraft: () => null,
  // The profile's columns as the backend last said it holds them; null until it has.
  storedProfile: () => null,
};

// Counts the changes of account, so that work started for one can tell it
// has gone, even when the same account has signed in again since.
let accountChanges = 0;

/** Sets every member that belongs to an account to its first value. */
export function resetAccountState() {
  for (const [member, firstValue] of Object.entries(ACCOUNT_MEMBERS)) AppState[member] = firstValue();
}

/**
 * Makes `userId` (or nobody) the signed-in account. A different one than
 * now drops everything of the one before; the same one changes nothing.
 * @returns {boolean} whether the account changed
 */
export function changeAccount(userId) {
  const next = userId ?? null;
  if (next === AppState.currentUserId) return false;
  resetAccountState();
  accountChanges += 1;
  AppState.currentUserId = next;
  return true;
}

/**
 * A check, for work that waits (a load, a scan), that the account it was
 * started for is still the signed-in one: once it has changed, the work
 * drops its result.
 */
export function sameAccountCheck() {
  const startedAt = accountChanges;
  return () => accountChanges === startedAt;
}
