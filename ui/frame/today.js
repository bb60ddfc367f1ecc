/** Today's date as the UTC calendar date, YYYY-MM-DD. */
export function todayIsoDate(now = new Date()) {
  return now.toISOString().slice(0, 10);
}
