// The ledger as a CSV file that spreadsheets open as UTF-8.
import { AppState } from '../frame/state.js';
import { todayIsoDate } from '../frame/today.js';
import { saveTextFile } from './save-text-file.js';

export const CSV_COLUMNS = ['id', 'type', 'amount', 'category', 'note', 'date'];
export const CSV_FILTERS = [{ name: 'CSV', extensions: ['csv'] }];
// Without the byte-order mark spreadsheets read the file in a legacy code page.
const BYTE_ORDER_MARK = '\ufeff';

// Spreadsheets run a text cell that begins with one of these as a formula
// (a receipt's text could become a live link); a leading apostrophe keeps
// it text. Numbers are written as they are, so "-5" stays a number.
const FORMULA_START = /^[=+\-@\t\r]/;

/** A value as one CSV cell, quoted when it holds a comma, a double quote or a line break. */
export function formatCsvCell(value) {
  if (value === null || value === undefined) return '';
  let text = String(value);
  if (typeof value !== 'number' && FORMULA_START.test(text)) text = `'${text}`;
  return /[",\n\r]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

/** @param {import('./transaction-store.js').Transaction[]} transactions */
export function transactionsCsvText(transactions) {
  const rows = transactions.map((transaction) =>
    CSV_COLUMNS.map((column) => formatCsvCell(transaction[column])).join(','),
  );
  return BYTE_ORDER_MARK + [CSV_COLUMNS.join(','), ...rows].join('\n');
}

export function csvExportFileName(now = new Date()) {
  return `tallyvane-transactions-${todayIsoDate(now)}.csv`;
}

/**
 * Every loaded transaction, whatever the history shows. Answers as
 * saveTextFile does, with the same check of whether the file is still wanted.
 */
export async function exportTransactionsCsv(stillWanted) {
  const fileName = csvExportFileName();
  return saveTextFile(fileName, transactionsCsvText(AppState.loadedTransactions), CSV_FILTERS, stillWanted);
}
