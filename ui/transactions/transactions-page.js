// Placeholder until the transactions view lands.
export function renderTransactionsPage() {
  return '';
}

export function bindTransactionsPage() {}
