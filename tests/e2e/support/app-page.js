/** Calls an exported function of one of the page's own modules and answers its result. */
export function callInPage(page, modulePath, name, ...args) {
  return page.evaluate(
    async ([path, fn, callArgs]) => (await window.importModule(path))[fn](...callArgs),
    [modulePath, name, args],
  );
}

/**
 * Starts the call without waiting for it, as an event handler of the app
 * would. The answer's ended() resolves once the call has ended and the page
 * has handled what it left queued.
 */
export async function startInPage(page, modulePath, name) {
  const index = await page.evaluate(
    async ([path, fn]) => {
      const call = (await window.importModule(path))[fn]();
      return (window.startedCalls ??= []).push(call) - 1;
    },
    [modulePath, name],
  );
  return {
    async ended() {
      await page.evaluate((i) => Promise.allSettled([window.startedCalls[i]]), index);
      await pageSettled(page);
    },
  };
}

/** Uploads every queued analytics event now and resolves once the queue is empty and the last upload answered. */
export async function analyticsUploaded(page) {
  await callInPage(page, '/ui/analytics/analytics.js', 'flushAnalytics');
  await page.waitForFunction(async () => {
    const { AnalyticsState: state } = await window.importModule('/ui/analytics/analytics.js');
    return !state.analyticsFlushInFlight && state.analyticsQueue.length === 0;
  });
}

export const logOutInPage = (page) => callInPage(page, '/ui/accounts/session.js', 'logOut');

export const storedPreferences = (page) =>
  page.evaluate(() => ({
    businessName: localStorage.getItem('quillfern-business-name'),
    currency: localStorage.getItem('quillfern-currency'),
    theme: localStorage.getItem('quillfern-theme'),
  }));

/**
 * Resolves once the page has run what is already queued: the promise
 * reactions and tasks an event handler started without waiting on the
 * network or a timer, and the frame drawn after them.
 */
export const pageSettled = (page) =>
  page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

/**
 * Resolves once every request the page started has been answered and the
 * page has handled the answers, including requests those answers started.
 */
export async function networkSettled(page) {
  for (;;) {
    await Promise.all([...page.openRequests.values()].map((entry) => entry.done));
    await pageSettled(page);
    if (page.openRequests.size === 0) return;
  }
}

/** Resizes the viewport and resolves once the page has handled the resize event and drawn the next frame. */
export async function resizeHandled(page, size) {
  await page.evaluate(() => {
    window.resized = new Promise((resolve) => window.addEventListener('resize', resolve, { once: true }));
  });
  await page.setViewportSize(size);
  await page.evaluate(() => window.resized);
  await pageSettled(page);
}
