// Calendar arithmetic in the web view's local time zone. Every function
// returns a new date and leaves its argument alone.
import { toLocalDateKey } from '../frame/today.js';

export function startOfDay(date) {
  const day = new Date(date);
  day.setHours(0, 0, 0, 0);
  return day;
}

export function endOfDay(date) {
  const day = new Date(date);
  day.setHours(23, 59, 59, 999);
  return day;
}

// The local calendar day as YYYY-MM-DD; the frame has it for the forms' default date.
export { toLocalDateKey };

const pad2 = (number) => String(number).padStart(2, '0');

/** The local year and month as YYYY-MM. */
export function toLocalMonthKey(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}`;
}

/**
 * A stored YYYY-MM-DD day at local noon, so that a daylight-saving shift
 * never moves it onto a neighbouring day. Anything else gives an invalid date,
 * which every comparison treats as false.
 */
export function parseDateAtNoon(text) {
  return new Date(`${text}T12:00:00`);
}

/** Monday of the date's week at 00:00 (weeks begin on Monday; Sunday is weekday 0). */
export function startOfWeek(date) {
  const monday = new Date(date);
  monday.setDate(monday.getDate() - ((monday.getDay() + 6) % 7));
  return startOfDay(monday);
}

export function startOfMonth(date) {
  return new Date(date.getFullYear(), date.getMonth(), 1);
}

export function endOfMonth(date) {
  return endOfDay(new Date(date.getFullYear(), date.getMonth() + 1, 0));
}

/** The 1st of the month `months` away from the date's month, at 00:00; across years. */
export function startOfOffsetMonth(date, months) {
  return new Date(date.getFullYear(), date.getMonth() + months, 1);
}
