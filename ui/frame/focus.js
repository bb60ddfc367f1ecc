// The keyboard's place across redraws. A redraw replaces every element, so
// the control that had the focus is found again in the new markup by what it
// is (its id, else its kind and data attributes) and given the focus back.
// An open dialog (the element marked aria-modal) holds the focus: it takes it
// when it opens, Tab and Shift+Tab go round inside it, Escape presses its
// cancel button, and when it closes the focus goes back to the control that
// had it before.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type="hidden"]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';
const FIELD = 'input:not([disabled]):not([type="hidden"]), select:not([disabled]), textarea:not([disabled])';
const DIALOG = '[aria-modal="true"]';
// The dialog's own Cancel, so Escape does exactly what it does.
const DIALOG_CANCEL = '[data-dialog-cancel]:not([disabled])';
// They follow the state (the current tab, the chosen filter), not what the control is.
const STATE_CLASSES = new Set(['active', 'positive', 'negative']);

/**
 * @typedef {Object} FocusKey  a control as found again after a redraw
 * @property {string} [id]
 * @property {string} [tag]
 * @property {string} [signature]  tag, name, type, classes and data attributes
 * @property {number} [index]  among the controls of that signature, in document order
 * @property {{start: number, end: number, direction: string} | null} [selection]
 */

function signatureOf(element) {
  const classes = [...element.classList].filter((name) => !STATE_CLASSES.has(name)).sort();
  const data = Object.entries(element.dataset)
    .sort()
    .map(([name, value]) => `${name}=${value}`);
  return [element.getAttribute('name'), element.getAttribute('type'), classes.join(' '), data.join('&')].join('|');
}

function sameKind(root, tag, signature) {
  return [...root.getElementsByTagName(tag)].filter((element) => signatureOf(element) === signature);
}

// Number fields and buttons have no caret; reading theirs gives null or throws.
function selectionOf(element) {
  try {
    const { selectionStart: start, selectionEnd: end, selectionDirection: direction } = element;
    return typeof start === 'number' ? { start, end, direction } : null;
  } catch {
    return null;
  }
}

/** @returns {FocusKey} */
export function focusKeyOf(element, root) {
  const selection = selectionOf(element);
  if (element.id) return { id: element.id, selection };
  const tag = element.tagName.toLowerCase();
  const signature = signatureOf(element);
  return { tag, signature, index: sameKind(root, tag, signature).indexOf(element), selection };
}

/** @returns {Element | null} */
export function findByKey(root, key) {
  if (key.id) {
    const element = root.ownerDocument.getElementById(key.id);
    return element && root.contains(element) ? element : null;
  }
  return sameKind(root, key.tag, key.signature)[key.index] ?? null;
}

/** The controls Tab stops at inside the element, in order. */
export function tabStopsIn(element) {
  return [...element.querySelectorAll(FOCUSABLE)];
}

// Fields whose caret scripts can neither read nor set; a new one takes the
// focus with the caret before its text.
const HIDDEN_CARET_TYPES = new Set(['email']);

// The caret of such a field goes after its text, where typing goes on: seen
// as a text field for a moment, the field lets it be put there.
function caretToEnd(element) {
  const { type, value } = element;
  element.type = 'text';
  element.setSelectionRange(value.length, value.length);
  element.type = type;
}

// False when the control cannot take the focus (disabled, or hidden by the layout).
function placeFocus(element, selection) {
  element.focus({ preventScroll: true });
  if (element.ownerDocument.activeElement !== element) return false;
  if (selection) {
    try {
      element.setSelectionRange(selection.start, selection.end, selection.direction);
    } catch {
      // The control has no caret after all (its type changed).
    }
  } else if (element.tagName === 'INPUT' && HIDDEN_CARET_TYPES.has(element.type) && element.value) {
    caretToEnd(element);
  }
  return true;
}

// The control to give the focus to when nothing has it: the last one that had
// it, until the person puts the focus elsewhere. It outlives a redraw that
// lacks it or where it cannot take the focus (the busy panel stands in for a
// page while its data loads; the page takes no input while a save runs).
let wanted = null;
let lastFocused = null;
// A dialog holding the focus for a control of it that cannot take it now (a
// button disabled while its save runs); the control gets it back later.
let standIn = null;
// Where the focus goes back to when the open dialog closes.
let opener = null;
let dialogWasOpen = false;

/** Forgets every remembered control, as at load. */
export function forgetFocus() {
  wanted = null;
  lastFocused = null;
  standIn = null;
  opener = null;
  dialogWasOpen = false;
}

/** Notes the control that has the focus now; call it just before the root's content is replaced. */
export function noteFocus(root) {
  const active = root.ownerDocument.activeElement;
  if (active && active === standIn) return;
  if (active && active !== root.ownerDocument.body && root.contains(active)) {
    wanted = focusKeyOf(active, root);
    lastFocused = active;
  } else if (lastFocused?.isConnected) {
    // Still there, so the person moved the focus away on purpose.
    wanted = null;
    lastFocused = null;
  }
}

// True when the wanted control has the focus again, null when it is there but
// cannot take it, false when it is not there.
function focusWanted(within) {
  const element = wanted && findByKey(within, wanted);
  if (!element) return false;
  if (!placeFocus(element, wanted.selection)) return null;
  lastFocused = element;
  return true;
}

function focusDialog(dialog) {
  if (!dialog.hasAttribute('tabindex')) dialog.setAttribute('tabindex', '-1');
  dialog.focus({ preventScroll: true });
  return dialog;
}

function focusFirstIn(root, dialog) {
  const target = dialog.querySelector(FIELD) ?? tabStopsIn(dialog)[0];
  if (target) target.focus({ preventScroll: true });
  lastFocused = target && target === root.ownerDocument.activeElement ? target : focusDialog(dialog);
  wanted = focusKeyOf(lastFocused, root);
}

/** Gives the focus back after the root's content was replaced and bound. */
export function restoreFocus(root) {
  standIn = null;
  const dialog = root.querySelector(DIALOG);
  if (!dialog) {
    if (dialogWasOpen) {
      dialogWasOpen = false;
      wanted = opener;
      opener = null;
    }
    if (!focusWanted(root)) lastFocused = null;
    return;
  }
  if (!dialogWasOpen) {
    dialogWasOpen = true;
    opener = wanted;
    wanted = null;
  }
  const kept = focusWanted(dialog);
  if (kept === null) standIn = lastFocused = focusDialog(dialog);
  else if (!kept) focusFirstIn(root, dialog);
}

/** Keeps Tab and Shift+Tab inside the open dialog of the root; a keydown listener of the document. */
export function holdTabInDialog(root, event) {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const dialog = root?.querySelector(DIALOG);
  if (!dialog) return;
  const stops = tabStopsIn(dialog);
  const active = root.ownerDocument.activeElement;
  const inside = dialog.contains(active) && active !== dialog;
  const edge = event.shiftKey ? stops[0] : stops.at(-1);
  if (inside && active !== edge) return;
  event.preventDefault();
  const next = event.shiftKey ? stops.at(-1) : stops[0];
  (next ?? dialog).focus();
}

/**
 * Escape closes the open dialog of the root as its cancel button does; a
 * keydown listener of the document. An Escape that belongs to an input
 * method's unfinished word (it drops the word) leaves the dialog open.
 */
export function closeDialogOnEscape(root, event) {
  if (event.key !== 'Escape' || event.isComposing || event.keyCode === 229 || event.defaultPrevented) return;
  const cancel = root?.querySelector(DIALOG)?.querySelector(DIALOG_CANCEL);
  if (!cancel) return;
  event.preventDefault();
  cancel.click();
}
