const ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// One pass, so an entity made here is never escaped a second time, while an
// entity already in the text is (&lt; becomes &amp;lt;).
function escapeMarkup(text) {
  return String(text).replace(/[&<>"']/g, (char) => ENTITIES[char]);
}

/** Makes a text safe as element content. @param {string} text */
export function escapeHtml(text) {
  return escapeMarkup(text);
}

/** Makes a text safe inside a double-quoted attribute value. @param {string} text */
export function escapeAttribute(text) {
  return escapeMarkup(text);
}
