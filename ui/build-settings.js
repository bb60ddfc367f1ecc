// Build-time settings, read once. Defaults live in config/.env; the
// environment of the build overrides them.
const env = import.meta.env;

export const BACKEND_URL = env.VITE_BACKEND_URL;
export const BACKEND_PUBLISHABLE_KEY = env.VITE_BACKEND_PUBLISHABLE_KEY;
export const OCR_CDN_BASE = env.VITE_OCR_CDN_BASE;
