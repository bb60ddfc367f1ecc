// The scan of the chosen receipt photo: one OCR worker, one or two passes,
// the better reading into the review dialog. Every outcome ends with the
// worker terminated and the scan panel usable again. A scan belongs to the
// account and the receipt choice it was started for: once either has
// changed, it shows nothing more.
import { AppState } from '../frame/state.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { renderApp } from '../frame/render.js';
import { trackEvent } from '../analytics/analytics.js';
import { normalizeText } from '../recognition/text-matching.js';
import { SCAN_MODES } from './scan-modes.js';
import { preprocessReceiptImage } from './image-preparation.js';
import { buildReceiptReading, chooseBestReading, applyReadingToDraft } from './receipt-reading.js';
import { createOcrWorker } from './ocr-engine.js';
import { resetReceiptDraft } from './receipt-review.js';

const SCAN_TAB = 'transactions';

// Counts the choices of receipt, so that a scan can tell another file (or
// none) was chosen while it ran.
let receiptChoices = 0;

/**
 * A new choice of receipt, or none: the scan in flight drops its result
 * (it still ends its worker), and the next scan may start at once.
 */
export function dropScanInFlight() {
  receiptChoices += 1;
  AppState.scanInProgress = false;
}

/** Whether the account and the receipt choice a scan started with are still the current ones. */
function sameScanCheck() {
  const stillSameAccount = sameAccountCheck();
  const choiceAtStart = receiptChoices;
  return () => stillSameAccount() && receiptChoices === choiceAtStart;
}

/** A first reading without a total or with only "Other" is worth a second look. */
function needsAnotherPass(firstReading) {
  return firstReading.amount === null || firstReading.category === 'Other';
}

/** @param {import('./receipt-reading.js').ReceiptReading} reading */
function scannedStatusText(reading) {
  const merchantPart = reading.merchant ? ` - ${reading.merchant}` : '';
  if (reading.amount !== null) return `Receipt scanned: ${reading.category}${merchantPart}`;
  return `Receipt scanned, but total not found - ${reading.category}${merchantPart}`;
}

function showStatus(text) {
  AppState.receiptStatusText = text;
  renderApp();
}

/** The chosen reading, or null once the scan is dropped (no pass starts after that). */
async function readReceipt(worker, file, stillCurrent) {
  const readings = [];
  for (const [index, scanMode] of SCAN_MODES.entries()) {
    if (!stillCurrent()) return null;
    if (index > 0 && !needsAnotherPass(readings[0])) break;
    showStatus(`Scanning receipt: ${scanMode.label}...`);
    const image = await preprocessReceiptImage(file, scanMode.mode);
    const reading = buildReceiptReading(scanMode.mode, await worker.recognize(image));
    if (index === 0 && normalizeText(reading.text) === '') throw new Error('No readable text detected');
    readings.push(reading);
  }
  return chooseBestReading(readings);
}

/** Scans AppState.selectedReceiptFile; never raises: failures are shown to the user. */
export async function scanReceipt() {
  if (AppState.scanInProgress) return;
  // Every pass reads this file; a later choice drops the scan instead.
  const file = AppState.selectedReceiptFile;
  if (!file) {
    window.alert('Choose a receipt image first');
    return;
  }
  const stillCurrent = sameScanCheck();
  trackEvent('receipt_scan_started', { file_name: file.name, file_size: file.size }, SCAN_TAB);
  AppState.scanInProgress = true;
  AppState.receiptReviewOpen = false;
  showStatus('Reading receipt...');

  let worker = null;
  try {
    worker = await createOcrWorker();
    const chosen = await readReceipt(worker, file, stillCurrent);
    if (!stillCurrent()) return;
    applyReadingToDraft(chosen);
    AppState.receiptReviewOpen = true;
    trackEvent(
      'receipt_scan_succeeded',
      {
        category: chosen.category,
        merchant: chosen.merchant || null,
        amount_found: chosen.amount !== null,
        source_mode: chosen.mode,
      },
      SCAN_TAB,
    );
    AppState.receiptStatusText = scannedStatusText(chosen);
  } catch (failure) {
    console.error(failure);
    if (!stillCurrent()) return;
    resetReceiptDraft();
    AppState.receiptStatusText = 'Failed to read receipt';
    trackEvent('receipt_scan_failed', { reason: failure?.message || 'unknown' }, SCAN_TAB);
    window.alert('OCR failed. Try a clearer image.');
  } finally {
    if (worker) {
      try {
        await worker.terminate();
      } catch (failure) {
        console.error(failure);
      }
    }
    // The panel is the next account's or the next choice's now: it was reset then.
    if (stillCurrent()) {
      AppState.scanInProgress = false;
      renderApp();
    }
  }
}
