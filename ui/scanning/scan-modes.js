/**
 * @typedef {'original'|'balanced'} ScanModeKey
 * @typedef {{ mode: ScanModeKey, label: string }} ScanMode
 */

/**
 * The OCR passes in the order they run. The first is always read; the ones
 * after it only when the first reading lacks a total or a category.
 * @type {ReadonlyArray<Readonly<ScanMode>>}
 */
export const SCAN_MODES = Object.freeze([
  Object.freeze({ mode: 'original', label: 'Original' }),
  Object.freeze({ mode: 'balanced', label: 'Enhanced' }),
]);
