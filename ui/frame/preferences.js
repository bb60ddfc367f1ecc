// Placeholder loaders until the preference storage lands.
export function loadBusinessName() {
  return '';
}

export function loadCurrency() {
  return 'GBP';
}

export function loadTheme() {
  return 'dark';
}

export function applyThemeClass() {}
