// Placeholder until the sign-in screen lands.
export function renderAuthScreen() {
  return '';
}

export function bindAuthScreen() {}
