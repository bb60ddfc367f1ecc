const pad2 = (number) => String(number).padStart(2, '0');

/** The date's calendar day in the web view's local time zone, YYYY-MM-DD. */
export function toLocalDateKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

/** Today's date as the UTC calendar date, YYYY-MM-DD (the export file's name). */
export function todayIsoDate(now = new Date()) {
  return now.toISOString().slice(0, 10);
}

/**
 * Today as the person's own calendar date, YYYY-MM-DD: the date a new
 * transaction gets unless another is given, so that it counts in this week and
 * month as the dashboard's periods, in local time, see them.
 */
export function localTodayIsoDate(now = new Date()) {
  return toLocalDateKey(now);
}
