// The one place that knows every screen: the render loop gets this table at
// start-up, so the frame never imports the screens (or the analytics) that
// import it.
import { renderAuthScreen, bindAuthScreen } from './accounts/auth-screen.js';
import { renderSettingsPage, bindSettingsPage } from './accounts/settings-page.js';
import { renderDashboardPage, bindDashboardPage } from './dashboard/dashboard-page.js';
import { renderTransactionsPage, bindTransactionsPage } from './transactions/transactions-page.js';
import { renderReceiptReview, bindReceiptReview } from './scanning/receipt-review.js';
import { renderEditDialog, bindEditDialog } from './transactions/edit-dialog.js';
import { trackTabView } from './analytics/analytics.js';

/** @type {import('./frame/render.js').ScreenTable} */
export const SCREENS = {
  auth: { render: renderAuthScreen, bind: bindAuthScreen },
  pages: {
    dashboard: { render: renderDashboardPage, bind: bindDashboardPage },
    transactions: { render: renderTransactionsPage, bind: bindTransactionsPage },
    settings: { render: renderSettingsPage, bind: bindSettingsPage },
  },
  dialogs: [
    { render: renderReceiptReview, bind: bindReceiptReview },
    { render: renderEditDialog, bind: bindEditDialog },
  ],
  tabDrawn: trackTabView,
};
