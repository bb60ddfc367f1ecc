// Runs around every unit test: module state that would outlive a test starts
// afresh, the analytics flush delay never runs on the wall clock, and a test
// that leaves a real timer behind fails instead of disturbing the next one.
import { beforeEach, afterEach, vi } from 'vitest';

// Armed but never due: a queue a test reads is only emptied by the test
// itself, however slow the machine. The analytics tests put back the system's
// timers under a fake clock to test the delay itself.
let heldTimers = 0;
const HELD_TIMERS = { setTimeout: () => (heldTimers += 1), clearTimeout: () => {} };

// Imported here, not at the top: a test file's mocks (of the backend client,
// say) must already be in place when these modules load.
async function modulesWithState() {
  const [analytics, session, appData] = await Promise.all([
    import('../../ui/analytics/analytics.js'),
    import('../../ui/accounts/session.js'),
    import('../../ui/accounts/load-app-data.js'),
  ]);
  return { analytics, session, appData };
}

// The real timers still pending; a fake clock installs over these wrappers
// and puts them back when it goes.
const pendingTimers = new Set();
const system = {
  setTimeout: globalThis.setTimeout,
  clearTimeout: globalThis.clearTimeout,
  setInterval: globalThis.setInterval,
  clearInterval: globalThis.clearInterval,
};
globalThis.setTimeout = (run, ms, ...args) => {
  const timer = system.setTimeout(() => {
    pendingTimers.delete(timer);
    run(...args);
  }, ms);
  pendingTimers.add(timer);
  return timer;
};
globalThis.setInterval = (run, ms, ...args) => {
  const timer = system.setInterval(run, ms, ...args);
  pendingTimers.add(timer);
  return timer;
};
globalThis.clearTimeout = (timer) => {
  pendingTimers.delete(timer);
  system.clearTimeout(timer);
};
globalThis.clearInterval = (timer) => {
  pendingTimers.delete(timer);
  system.clearInterval(timer);
};

// Module state as at load, with the analytics delay held.
async function freshModuleState() {
  const { analytics, session, appData } = await modulesWithState();
  analytics.resetAnalyticsState();
  analytics.setAnalyticsTimers(HELD_TIMERS);
  session.forgetSessionTokens();
  appData.forgetLoads();
}

beforeEach(freshModuleState);

afterEach(async () => {
  // Still on the test's clock: a flush timer armed on a fake one is cleared there.
  await freshModuleState();
  vi.useRealTimers();
  const left = pendingTimers.size;
  for (const timer of pendingTimers) system.clearTimeout(timer);
  pendingTimers.clear();
  if (left > 0) throw new Error(`${left} real timer(s) still pending at the end of the test; use vi.useFakeTimers()`);
});
