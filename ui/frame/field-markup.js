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
