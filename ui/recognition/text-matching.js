// Text primitives of receipt recognition: everything is compared as
// normalised text, by whole words.

// The white-space set, written out so that it does not depend on what a
// given engine puts into \s.
const WHITE_SPACE = '\\u0009-\\u000D\\u0020\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF';

const NOT_KEPT = new RegExp(`[^\\p{L}\\p{N}${WHITE_SPACE}&./-]+`, 'gu');
const WHITE_SPACE_RUN = new RegExp(`[${WHITE_SPACE}]+`, 'gu');
const REGEXP_SYNTAX = /[.*+?^${}()|[\]\\]/g;

/**
 * Lower case, letters and numbers of any script, the marks & . / - and single
 * blanks; no blank at either end.
 * @param {string} text
 * @returns {string}
 */
export function normalizeText(text) {
  return String(text ?? '')
    .toLowerCase()
    .replace(NOT_KEPT, ' ')
    .replace(WHITE_SPACE_RUN, ' ')
    .replace(/^ | $/g, '');
}

/** @param {string} text */
export function escapeRegExp(text) {
  return text.replace(REGEXP_SYNTAX, '\\$&');
}

/**
 * Whether the phrase occurs as whole words in an already normalised text.
 * A mark belongs to its word, so "tesco" does not match "tesco.".
 * @param {string} normalizedText
 * @param {string} phrase
 */
export function matchesPhrase(normalizedText, phrase) {
  const words = normalizeText(phrase);
  if (!normalizedText || !words) return false;
  const body = words.split(' ').map(escapeRegExp).join(`[${WHITE_SPACE}]+`);
  const pattern = new RegExp(`(^|[${WHITE_SPACE}])${body}(?=[${WHITE_SPACE}]|$)`, 'iu');
  return pattern.test(normalizedText);
}

/**
 * How many of the phrases match; each counts once, however often it occurs.
 * @param {string} normalizedText
 * @param {string[]} phrases
 */
export function countPhraseMatches(normalizedText, phrases) {
  return phrases.filter((phrase) => matchesPhrase(normalizedText, phrase)).length;
}
