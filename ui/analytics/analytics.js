// Placeholder until usage analytics land.
export function initAnalytics() {}

export function registerAnalyticsListeners() {}

export function registerUnloadFlush() {}

export function trackTabView() {}
