import { CATEGORIES, normalizeCategory } from './categories.js';
import { renderOptions } from '../frame/field-markup.js';

/** One option per category, in display order. */
export const CATEGORY_OPTIONS = Object.freeze(CATEGORIES.map((name) => Object.freeze({ value: name, text: name })));

/**
 * The option elements of a category select, in display order, with exactly
 * one selected: the category the argument maps to ("Other" when none).
 * @param {string} [selected]
 */
export function renderCategoryOptions(selected = 'Other') {
  return renderOptions(CATEGORY_OPTIONS, normalizeCategory(selected));
}
