import { isAuthApiError } from '@supabase/supabase-js';

// The answers at which the client itself takes a session as ended when it
// signs out: the token is not (or no longer) accepted, or its user is gone.
const REFUSED_SESSION_STATUSES = [401, 403, 404];

/**
 * Whether the auth service refused the session it was shown, as opposed to
 * not answering or failing on its side, which leave the session usable.
 */
export function isRefusedSession(error) {
  return isAuthApiError(error) && REFUSED_SESSION_STATUSES.includes(error.status);
}
