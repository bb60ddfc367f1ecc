import { normalizeText } from './text-matching.js';
import { normalizeCategory } from './categories.js';
import { AppState } from '../frame/state.js';
import { readStoredText, writeStoredText } from '../frame/storage.js';

// One map per device and browser profile, shared by every account signed in there.
export const CATEGORY_MEMORY_STORAGE_KEY = 'quillfern-receipt-category-memory-v1';

// Words that differ between branches of one chain.
const BRANCH_WORDS = /\b(ltd|limited|store|stores|uk|gb|branch|market|supermarket|express|extra)\b/g;

// Any JSON string token; in a flat object of strings they alternate name, value.
const JSON_STRING_TOKEN = /"(?:[^"\\]|\\.)*"/g;

/** The form in which merchant names are compared; empty means no merchant. */
export function toMerchantKey(name) {
  return normalizeText(name).replace(BRANCH_WORDS, ' ').replace(/\s+/g, ' ').trim();
}

/** The merchant part of a note: the text before its first "|". */
export function merchantFromNote(note) {
  return String(note ?? '')
    .split('|')[0]
    .trim();
}

function isTextMap(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    !Array.isArray(value) &&
    Object.values(value).every((member) => typeof member === 'string')
  );
}

/**
 * The members of a JSON object of strings in the order they are written.
 * (Object.entries would put number-like names such as '76' first.)
 * @returns {[string, string][] | null} null when the text is no such object
 */
function parseTextMembers(text) {
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isTextMap(parsed)) return null;
  const tokens = (text.match(JSON_STRING_TOKEN) || []).map((token) => JSON.parse(token));
  const members = [];
  for (let i = 0; i + 1 < tokens.length; i += 2) members.push([tokens[i], tokens[i + 1]]);
  return members;
}

function serializeMemory(memory) {
  const members = [...memory].map(([key, category]) => `${JSON.stringify(key)}:${JSON.stringify(category)}`);
  return `{${members.join(',')}}`;
}

/** @returns {Map<string, string>} the remembered categories, empty when nothing usable is stored */
export function loadCategoryMemory() {
  const stored = readStoredText(CATEGORY_MEMORY_STORAGE_KEY);
  const memory = new Map();
  if (!stored) return memory;
  for (const [key, category] of parseTextMembers(stored) ?? []) memory.set(key, normalizeCategory(category));
  return memory;
}

function keysOverlap(a, b) {
  return a.includes(b) || b.includes(a);
}

/** The category last used for this merchant on this device, else from the loaded history. */
export function lookupRememberedCategory(name) {
  const key = toMerchantKey(name);
  if (!key) return null;
  const memory = AppState.categoryMemory;
  if (memory.has(key)) return memory.get(key);
  for (const [storedKey, category] of memory) {
    if (keysOverlap(storedKey, key)) return category;
  }
  return categoryFromHistory(name);
}

/** The category of the newest loaded transaction whose note names the same merchant. */
export function categoryFromHistory(name) {
  const key = toMerchantKey(name);
  if (!key) return null;
  const transactions = AppState.loadedTransactions;
  for (let i = transactions.length - 1; i >= 0; i -= 1) {
    const noteKey = toMerchantKey(merchantFromNote(transactions[i].note));
    if (noteKey && keysOverlap(noteKey, key)) return normalizeCategory(transactions[i].category);
  }
  return null;
}

/** Stores the category for the merchant and writes the whole map through. */
export function rememberMerchantCategory(merchant, category) {
  const key = toMerchantKey(merchant);
  if (!key) return;
  const memory = new Map(AppState.categoryMemory);
  memory.set(key, normalizeCategory(category));
  AppState.categoryMemory = memory;
  writeStoredText(CATEGORY_MEMORY_STORAGE_KEY, serializeMemory(memory));
}
