import { createClient } from '@supabase/supabase-js';
import { BACKEND_URL, BACKEND_PUBLISHABLE_KEY } from '../build-settings.js';

/**
 * @typedef {Object} BackendError  plain record of a failed REST call
 * @property {string} message
 * @property {string|null} [details]
 * @property {string|null} [hint]
 * @property {string} code
 */

/** The one client of the backend, made once at load with the library's defaults. */
export let backendClient = null;

// A request that gets no answer becomes a record whose details are the
// failure's stack trace, frames of the bundle that mean nothing to the person
// who reads them in an alert; its own message stands there instead.
async function fetchWithoutTrace(...request) {
  try {
    return await fetch(...request);
  } catch (failure) {
    if (failure instanceof Error) {
      failure.stack = failure.message;
      if (failure.cause instanceof Error) failure.cause.stack = '';
    }
    throw failure;
  }
}

export function createBackendClient(url = BACKEND_URL, key = BACKEND_PUBLISHABLE_KEY) {
  backendClient = createClient(url, key, { global: { fetch: fetchWithoutTrace } });
  return backendClient;
}
