// The room the dashboard's figures have, measured rather than queried: a
// size container of the stylesheet kept some engines' whole page in its old
// layout after the window was resized. An element marked data-fit-room gets
// its content-box width as --room, and, of the widths in its data-room-steps,
// those it is narrower than in data-narrower-than; the stylesheet sizes and
// turns the figures inside from these.

const ROOM_SELECTOR = '[data-fit-room]';

/** @type {ResizeObserver | null} */
let observer = null;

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

function onResize(entries) {
  for (const { target, contentBoxSize } of entries) {
    if (!target.isConnected) {
      observer.unobserve(target);
      continue;
    }
    giveRoom(target, contentBoxSize[0].inlineSize);
  }
}

/**
 * Measures the marked elements under `root` now, so the figures are sized in
 * the first frame and for any script that reads them, and whenever their width
 * changes later (a resize, a scroll bar). Called after each draw; the
 * elements of the draw before are no longer followed.
 */
export function fitRooms(root) {
  observer?.disconnect();
  const elements = [...root.querySelectorAll(ROOM_SELECTOR)];
  if (elements.length === 0) return;
  // Every width is read before any is given, so the draw is laid out once here.
  const widths = elements.map(contentWidth);
  elements.forEach((element, i) => giveRoom(element, widths[i]));
  if (typeof ResizeObserver !== 'function') return;
  observer ??= new ResizeObserver(onResize);
  for (const element of elements) observer.observe(element);
}
