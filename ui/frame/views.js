import { renderDashboardPage, bindDashboardPage } from '../dashboard/dashboard-page.js';
import { renderTransactionsPage, bindTransactionsPage } from '../transactions/transactions-page.js';
import { renderSettingsPage, bindSettingsPage } from '../accounts/settings-page.js';

// One row per tab; any unknown tab falls back to settings.
export const VIEWS = {
  dashboard: { render: renderDashboardPage, bind: bindDashboardPage },
  transactions: { render: renderTransactionsPage, bind: bindTransactionsPage },
  settings: { render: renderSettingsPage, bind: bindSettingsPage },
};

export function viewFor(tab) {
  return Object.hasOwn(VIEWS, tab) ? VIEWS[tab] : VIEWS.settings;
}
