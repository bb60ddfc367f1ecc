// Placeholder until the settings view lands.
export function renderSettingsPage() {
  return '';
}

export function bindSettingsPage() {}
