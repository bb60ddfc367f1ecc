import { normalizeText, matchesPhrase } from './text-matching.js';

/** @typedef {'Food'|'Transport'|'Fuel'|'Shopping'|'Office'|'Software'|'Utilities'|'Marketing'|'Maintenance'|'Rent'|'Sales'|'Salary'|'Other'} CategoryName */

/** The categories in display order; every category choice follows it. */
export const CATEGORIES = Object.freeze([
  'Food',
  'Transport',
  'Fuel',
  'Shopping',
  'Office',
  'Software',
  'Utilities',
  'Marketing',
  'Maintenance',
  'Rent',
  'Sales',
  'Salary',
  'Other',
]);

/**
 * [alias, category] pairs. The order decides which alias wins when a text
 * holds several of them.
 * @type {ReadonlyArray<readonly [string, CategoryName]>}
 */
export const CATEGORY_ALIASES = Object.freeze(
  [
    ['food', 'Food'],
    ['grocery', 'Food'],
    ['groceries', 'Food'],
    ['meal', 'Food'],
    ['meals', 'Food'],
    ['stock', 'Food'],
    ['travel', 'Transport'],
    ['transport', 'Transport'],
    ['fuel', 'Fuel'],
    ['shopping', 'Shopping'],
    ['supplies', 'Shopping'],
    ['office', 'Office'],
    ['software', 'Software'],
    ['utilities', 'Utilities'],
    ['utility', 'Utilities'],
    ['marketing', 'Marketing'],
    ['maintenance', 'Maintenance'],
    ['rent', 'Rent'],
    ['sale', 'Sales'],
    ['sales', 'Sales'],
    ['salary', 'Salary'],
    ['receipt', 'Other'],
    ['other', 'Other'],
  ].map((pair) => Object.freeze(pair)),
);

const CATEGORY_BY_ALIAS = new Map(CATEGORY_ALIASES);

/**
 * Maps any value to a category: an exact alias first, then the first alias
 * (in table order) found as a whole word, else "Other".
 * @param {string | null | undefined} value
 * @returns {CategoryName}
 */
export function normalizeCategory(value) {
  const text = normalizeText(value ?? '');
  if (!text) return 'Other';
  const exact = CATEGORY_BY_ALIAS.get(text);
  if (exact) return exact;
  for (const [alias, category] of CATEGORY_ALIASES) {
    if (matchesPhrase(text, alias)) return category;
  }
  return 'Other';
}
