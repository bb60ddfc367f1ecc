// Placeholder until the edit dialog lands.
export function renderEditDialog() {
  return '';
}

export function bindEditDialog() {}
