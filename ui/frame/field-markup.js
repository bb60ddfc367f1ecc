/** A form cell: the label for the control, then the control. */
export function renderField(id, label, control, extraClass = '') {
  return `<div class="field${extraClass}"><label for="${id}">${label}</label>${control}</div>`;
}

/**
 * The option elements of a select, the one whose value is `selected` marked;
 * a value outside the options marks none, so the select shows its first.
 * Values and texts are constants of the program, so they go in unescaped.
 * @param {ReadonlyArray<{ value: string, text: string }>} options
 * @param {string} selected
 */
export function renderOptions(options, selected) {
  return options
    .map(({ value, text }) => `<option value="${value}"${value === selected ? ' selected' : ''}>${text}</option>`)
    .join('');
}

// The backend's limits, checked by the browser's own validation before
// anything is sent: a day of the years 1900 to 2999, a note of at most 5,000
// characters and a business name of at most 500 (the amount's are
// amount-field.js's). The date is required; an e-mail address of more than
// 255 characters is never taken, and a new password needs 6 at least.
export const DATE_LIMITS = 'min="1900-01-01" max="2999-12-31" required';
export const NOTE_LIMITS = 'maxlength="5000"';
export const BUSINESS_NAME_LIMITS = 'maxlength="500"';
export const EMAIL_LIMITS = 'maxlength="255"';
export const NEW_PASSWORD_LIMITS = 'minlength="6"';
