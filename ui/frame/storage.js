// The one way into local storage. Storage can be missing or refuse access
// (storage disabled, a sandboxed frame, quota or security errors); the app
// must still start, so a read then answers null (the caller uses its default)
// and a write is dropped: the values live in AppState for this page only.

function localStore() {
  try {
    return window.localStorage ?? null;
  } catch {
    return null;
  }
}

/**
 * The stored text, or null when the entry is absent or storage is unusable.
 * @param {string} key
 * @returns {string | null}
 */
export function readStoredText(key) {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/**
 * Stores the text; false when storage is unusable or refused the write.
 * @param {string} key
 * @param {string} value
 * @returns {boolean}
 */
export function writeStoredText(key, value) {
  const store = localStore();
  if (!store) return false;
  try {
    store.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}
