// What a form's fields hold lives in a draft in AppState: each field copies
// its value there as it changes, without a redraw, so that whatever redraws
// next (a filter, a resize, a reload) shows it again.

/**
 * Binds each field to its member of the draft. The draft is looked up at each
 * change, so one made or replaced after the bind is the one written.
 * @param {Record<string, string>} fieldIds  draft member → id of its field
 * @param {() => Record<string, unknown>} currentDraft
 */
export function copyFieldsIntoDraft(fieldIds, currentDraft) {
  for (const [member, id] of Object.entries(fieldIds)) {
    const field = document.getElementById(id);
    if (!field) continue;
    const copy = () => {
      currentDraft()[member] = field.value;
    };
    field.addEventListener('input', copy);
    field.addEventListener('change', copy);
  }
}
