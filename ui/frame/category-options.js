import { CATEGORIES, normalizeCategory } from '../recognition/categories.js';

/**
 * The option elements of a category select, in display order, with exactly
 * one selected: the category the argument maps to ("Other" when none).
 * Category names are constants of the program, so they go in unescaped.
 * @param {string} [selected]
 */
export function renderCategoryOptions(selected = 'Other') {
  const chosen = normalizeCategory(selected);
  return CATEGORIES.map((name) => `<option value="${name}"${name === chosen ? ' selected' : ''}>${name}</option>`).join(
    '',
  );
}
