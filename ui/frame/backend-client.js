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

export function createBackendClient(url = BACKEND_URL, key = BACKEND_PUBLISHABLE_KEY) {
  backendClient = createClient(url, key);
  return backendClient;
}
