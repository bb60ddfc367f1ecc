// Start-up sequence: the order of these statements is the order of start-up.
import './styles/app.css';
import { createBackendClient } from './frame/backend-client.js';
import { initAnalytics, registerAnalyticsListeners, registerUnloadFlush } from './analytics/analytics.js';
import { initAppState } from './initial-state.js';
import { findAppContainer, installScreens, rerenderOnLayoutChange } from './frame/render.js';
import { checkSession, registerAuthListener } from './accounts/session.js';
import { SCREENS } from './screens.js';

createBackendClient();
initAnalytics();
registerAnalyticsListeners();
initAppState();
installScreens(SCREENS);
findAppContainer();
window.addEventListener('resize', rerenderOnLayoutChange);
checkSession();
registerAuthListener();
registerUnloadFlush();
