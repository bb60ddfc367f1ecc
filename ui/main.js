// Start-up sequence: the order of these statements is the order of start-up.
import './styles/app.css';
import { createBackendClient } from './accounts/backend-client.js';
import { initAnalytics, registerAnalyticsListeners, registerUnloadFlush } from './analytics/analytics.js';
import { initAppState } from './frame/state.js';
import { findAppContainer } from './frame/render.js';
import { rerenderOnLayoutChange } from './frame/navigation.js';
import { checkSession, registerAuthListener } from './accounts/session.js';

// Constant tables (preference keys, categories, merchants, rules, scan modes)
// are module-level constants, declared when their modules are imported above.

createBackendClient();
initAnalytics();
registerAnalyticsListeners();
initAppState();
findAppContainer();
window.addEventListener('resize', rerenderOnLayoutChange);
checkSession();
registerAuthListener();
registerUnloadFlush();
