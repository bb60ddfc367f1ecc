import { BACKEND_URL, BACKEND_PUBLISHABLE_KEY } from '../settings.js';

// Placeholder until the backend client lands: the one client, made once.
export let backendClient = null;

export function createBackendClient() {
  backendClient = { url: BACKEND_URL, key: BACKEND_PUBLISHABLE_KEY };
  return backendClient;
}
