// Placeholder until the dashboard lands.
export function renderDashboardPage() {
  return '';
}

export function bindDashboardPage() {}
