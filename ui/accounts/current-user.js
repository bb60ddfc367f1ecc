import { AppState } from '../frame/state.js';

export function requireUserId() {
  if (AppState.currentUserId == null) throw new Error('User is not authenticated');
  return AppState.currentUserId;
}
