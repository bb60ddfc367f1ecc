// The room the dashboard's figures have, measured rather than queried: a
// size container of the stylesheet kept some engines' whole page in its old
// layout after the window was resized. An element marked data-fit-room gets
// its content-box width as --room, and, of the widths in its data-room-steps,
// those it is narrower than in data-narrower-than; the stylesheet sizes and
// turns the figures inside from these.

const ROOM_SELECTOR = '[data-fit-room]';

/** The marked elements of the last draw. */
let followed = [];
/** @type {ResizeObserver | null} */
let observer = null;
let listening = false;

/** The markup that asks for an element's room, with the widths the stylesheet has rules for. */
export function fitRoomAttributes(steps = []) {
  return steps.length ? ` data-fit-room data-room-steps="${steps.join(' ')}"` : ' data-fit-room';
}

function contentWidth(element) {
  const style = getComputedStyle(element);
  const sides = ['paddingLeft', 'paddingRight', 'borderLeftWidth', 'borderRightWidth'];
  const inset = sides.reduce((sum, side) => sum + (parseFloat(style[side]) || 0), 0);
  return Math.max(0, element.getBoundingClientRect().width - inset);
}

function giveRoom(element, width) {
  const room = `${width}px`;
  if (element.style.getPropertyValue('--room') === room) return;
  element.style.setProperty('--room', room);
  const steps = (element.dataset.roomSteps ?? '').split(' ').filter(Boolean);
  if (steps.length === 0) return;
  element.dataset.narrowerThan = steps.filter((step) => width < Number(step)).join(' ');
}

// Every width is read before any is given, so the page is laid out once here.
function measure(elements) {
  const widths = elements.map(contentWidth);
  elements.forEach((element, i) => giveRoom(element, widths[i]));
}

// A resize is measured in its own event: what follows the event sees the
// figures sized for the new width, while the observer reports only after a
// later layout.
function onWindowResize() {
  followed = followed.filter((element) => element.isConnected);
  measure(followed);
}

// Later changes of width that come without a resize (a scroll bar, a font).
function onResize(entries) {
  for (const { target, contentBoxSize } of entries) {
    if (target.isConnected) giveRoom(target, contentBoxSize[0].inlineSize);
    else observer.unobserve(target);
  }
}

/**
 * Measures the marked elements under `root` now, so the figures are sized in
 * the first frame and for any script that reads them, and whenever their width
 * changes later. Called after each draw; the elements of the draw before are
 * no longer followed.
 */
export function fitRooms(root) {
  observer?.disconnect();
  followed = [...root.querySelectorAll(ROOM_SELECTOR)];
  if (followed.length === 0) return;
  measure(followed);
  if (!listening) {
    window.addEventListener('resize', onWindowResize);
    listening = true;
  }
  if (typeof ResizeObserver !== 'function') return;
  observer ??= new ResizeObserver(onResize);
  for (const element of followed) observer.observe(element);
}
