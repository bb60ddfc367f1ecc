import { AppState } from '../frame/state.js';

export function requireUserId() {
  if (AppState.currentUserId == null) throw new Error('User is not authenticated');
  return AppState.currentUserId;
}

/**
 * A check, for work that waits on the backend, that the user signed in now
 * (or nobody) is still the one signed in: what was started for one account
 * must not land in another's state.
 */
export function sameUserCheck() {
  const userId = AppState.currentUserId;
  return () => AppState.currentUserId === userId;
}
