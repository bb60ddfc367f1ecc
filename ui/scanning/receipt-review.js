// Placeholder until the receipt review dialog lands.
export function renderReceiptReview() {
  return '';
}

export function bindReceiptReview() {}
