// Shared by the dashboard's tests: a fake clock in a chosen zone, and ledger entries.
import { beforeEach, afterEach, afterAll, vi } from 'vitest';
import { setUpPage, signedIn } from './frame-harness.js';

/**
 * Fakes the clock (Date only) for each test of the file and puts the
 * process's time zone back after the file.
 */
export function useFakeClock() {
  const originalZone = process.env.TZ;
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });
  afterAll(() => {
    process.env.TZ = originalZone;
  });
}

/** Sets the zone, then the clock to a local wall-clock time in that zone. */
export function clockAt(localTime, zone = 'Europe/London') {
  process.env.TZ = zone;
  vi.setSystemTime(new Date(localTime));
}

/** Each test starts on a fresh, signed-in page with the clock at a local time. */
export function useSignedInPageAt(localTime) {
  useFakeClock();
  beforeEach(() => {
    clockAt(localTime);
    localStorage.clear();
    setUpPage();
    signedIn();
  });
}

let nextId = 1;

/** A loaded transaction, with a fresh id. */
export const tx = (date, type = 'expense', amount = 10, category = 'Other') => ({
  id: nextId++,
  user_id: 'user-1',
  type,
  amount,
  category,
  note: '',
  date,
  created_at: '',
});
