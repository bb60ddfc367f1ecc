// Outline icons of the history rows, drawn in the colour of the text around them.

const ROUND_CAP = 'stroke-linecap="round"';
const ROUND_JOIN = 'stroke-linejoin="round"';
const VIEW_BOX = '0 0 24 24';

// [path, line-end attributes] in drawing order.
const ICON_PATHS = {
  income: [
    ['M12 18V7', ROUND_CAP],
    ['M8 11L12 7L16 11', `${ROUND_CAP} ${ROUND_JOIN}`],
    ['M6 19H18', ROUND_CAP],
  ],
  receipt: [
    ['M8 5.5H16L18.5 8V18.5H8Z', ROUND_JOIN],
    ['M16 5.5V8H18.5', ROUND_JOIN],
    ['M10 11H16', ROUND_CAP],
    ['M10 14H15', ROUND_CAP],
  ],
  edit: [
    ['M4 16.5V20H7.5L17.3 10.2L13.8 6.7L4 16.5Z', ROUND_JOIN],
    ['M12.8 7.7L16.3 11.2', ROUND_CAP],
  ],
  bin: [
    ['M7 8H17', ROUND_CAP],
    ['M9 8V18', ROUND_CAP],
    ['M15 8V18', ROUND_CAP],
    ['M6 8L7 19H17L18 8', ROUND_JOIN],
    ['M10 5H14', ROUND_CAP],
  ],
};

const iconClass = (name) => `history-icon-${name}`;

// One icon as a stand-alone SVG image, in a data URL.
function iconImage(name) {
  const body = ICON_PATHS[name]
    .map(([d, ends]) => `<path d="${d}" fill="none" stroke="currentColor" stroke-width="1.8" ${ends}></path>`)
    .join('');
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${VIEW_BOX}">${body}</svg>`;
  return `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
}

// Built once: the rules are the same text at every render.
const SPRITE = `<style class="icon-sprite">${Object.keys(ICON_PATHS)
  .map((name) => {
    const image = iconImage(name);
    return `.${iconClass(name)}{-webkit-mask-image:${image};mask-image:${image}}`;
  })
  .join('')}</style>`;

/**
 * The icon images, drawn once for the page: an icon is an empty element that
 * shows its image as a mask over the text colour (the stylesheet's
 * `.history-icon`). Inline SVG in every card made a long history slow to draw.
 */
export function renderIconSprite() {
  return SPRITE;
}

function renderIcon(className, name) {
  return `<span class="${className} history-icon ${iconClass(name)}" aria-hidden="true"></span>`;
}

/** An arrow up for income, a receipt sheet for anything else. */
export function renderTypeIcon(transaction) {
  return renderIcon('transaction-symbol', transaction?.type === 'income' ? 'income' : 'receipt');
}

/** A pencil for "edit", a bin for anything else. */
export function renderActionIcon(action) {
  return renderIcon('action-symbol', action === 'edit' ? 'edit' : 'bin');
}
