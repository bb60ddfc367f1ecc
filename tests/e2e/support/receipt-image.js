// A receipt photo made for a test: black text on white, drawn on a canvas in
// the browser (so with a real font) and handed out as PNG bytes.

import { TESCO_RECEIPT_LINES } from '../../fixtures/receipts.js';

export { TESCO_RECEIPT_LINES };

/**
 * Draws `lines` on a white canvas of the given size in `page` and answers
 * the PNG as a Buffer. The text is scaled to the width, so a big image holds
 * a big receipt rather than a small one in a corner.
 */
export async function drawReceiptPng(page, { lines = TESCO_RECEIPT_LINES, width = 600, height = 560 } = {}) {
  const dataUrl = await page.evaluate(
    ([receiptLines, w, h]) => {
      const canvas = document.createElement('canvas');
      canvas.width = w;
      canvas.height = h;
      const g = canvas.getContext('2d');
      g.fillStyle = '#fff';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#000';
      const fontPx = Math.round(w / 20);
      const lineHeight = Math.min(Math.round(fontPx * 1.9), Math.floor((h - 2 * fontPx) / receiptLines.length));
      g.font = `${fontPx}px sans-serif`;
      g.textBaseline = 'top';
      receiptLines.forEach((line, i) => g.fillText(line, fontPx, fontPx + i * lineHeight));
      return canvas.toDataURL('image/png');
    },
    [lines, width, height],
  );
  return Buffer.from(dataUrl.slice(dataUrl.indexOf(',') + 1), 'base64');
}
