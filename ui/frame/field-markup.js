/** A form cell: the label for the control, then the control. */
export function renderField(id, label, control, extraClass = '') {
  return `<div class="field${extraClass}"><label for="${id}">${label}</label>${control}</div>`;
}
