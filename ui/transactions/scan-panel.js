// The scan panel: choose a receipt photo, clear it, start the scan.
import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { escapeHtml } from '../frame/escape.js';
import { scanReceipt, dropScanInFlight } from '../scanning/scan-receipt.js';
import { resetReceiptDraft } from '../scanning/receipt-review.js';

const DEFAULT_STATUS = 'Take a photo or choose a receipt image to scan it';

// The camera chooser only where a phone-sized layout suggests a camera.
const CHOOSERS = {
  mobile: [
    { id: 'receipt-camera-file', label: 'Take photo', capture: 'environment' },
    { id: 'receipt-gallery-file', label: 'Choose file' },
  ],
  desktop: [{ id: 'receipt-gallery-file', label: 'Choose file' }],
};

function renderChooser({ id, label, capture }) {
  const captureAttribute = capture ? ` capture="${capture}"` : '';
  return (
    `<label class="secondary-btn file-trigger-btn" for="${id}">${label}</label>` +
    `<input id="${id}" class="file-input visually-hidden" type="file" accept="image/*"${captureAttribute} />`
  );
}

function renderChosenFileChip(file) {
  return (
    `<div class="selected-file-chip"><span class="selected-file-name">${escapeHtml(file.name)}</span>` +
    '<button id="clear-receipt-file-btn" class="ghost-btn danger selected-file-clear" type="button" ' +
    'aria-label="Remove selected file">X</button></div>'
  );
}

export function renderScanPanel() {
  const file = AppState.selectedReceiptFile;
  const choosers = file ? '' : CHOOSERS[AppState.isMobileLayout ? 'mobile' : 'desktop'].map(renderChooser).join('');
  const scanLabel = AppState.scanInProgress ? 'Scanning...' : 'Scan receipt';
  return (
    '<section class="panel"><div class="panel-header"><h3>Scan receipt</h3></div>' +
    `<div class="receipt-toolbar">${choosers}` +
    `<button id="scan-receipt-btn" class="secondary-btn" type="button">${scanLabel}</button></div>` +
    (file ? renderChosenFileChip(file) : '') +
    `<div class="receipt-status">${escapeHtml(AppState.receiptStatusText || DEFAULT_STATUS)}</div>` +
    '</section>'
  );
}

/** A new choice (or none) starts over: the scan in flight dropped, draft reset, review closed. */
function chooseReceiptFile(file) {
  dropScanInFlight();
  resetReceiptDraft();
  AppState.selectedReceiptFile = file ?? null;
  AppState.receiptReviewOpen = false;
  AppState.receiptStatusText = file ? `Ready to scan: ${file.name}` : '';
  renderApp();
}

export function bindScanPanel() {
  for (const id of ['receipt-camera-file', 'receipt-gallery-file']) {
    document.getElementById(id)?.addEventListener('change', (event) => chooseReceiptFile(event.target.files?.[0]));
  }
  document.getElementById('clear-receipt-file-btn')?.addEventListener('click', () => chooseReceiptFile(null));
  document.getElementById('scan-receipt-btn')?.addEventListener('click', () => scanReceipt());
}
