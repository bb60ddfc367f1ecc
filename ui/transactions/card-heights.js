// Cards out of view are not laid out (content-visibility: auto) and stand in
// at a guessed height. A card once drawn has its own, but engines forget it
// when the card leaves the page, and every redraw makes a new list (a reload
// new cards too). So the height a transaction's card was drawn at is kept
// here and given to each new card of it; else every drawn card above the
// person's place shrinks to the guess and the page under them slides.
import { sameAccountCheck } from '../frame/account-state.js';

/** @type {Map<number, number>} transaction id → content height drawn, in px */
let drawnHeights = new Map();
let sameAccount = sameAccountCheck();
/** @type {WeakMap<Element, number>} each card given out → its transaction's id */
const idOfCard = new WeakMap();

const standInHeight = (height) => `auto ${height}px`;

const heights =
  typeof ResizeObserver === 'function'
    ? new ResizeObserver((entries) => {
        for (const { target, contentBoxSize } of entries) {
          const height = contentBoxSize[0].blockSize;
          // Gone from the page meanwhile.
          if (!target.isConnected || !(height > 0)) continue;
          drawnHeights.set(idOfCard.get(target), height);
          target.style.containIntrinsicHeight = standInHeight(height);
        }
      })
    : null;

// The cards of the list drawn last, watched for the height they are drawn at.
let watched = new Set();

/**
 * Gives each new card the height its transaction's card was drawn at, and
 * watches the cards now listed (letting go of those no longer listed).
 * @param {Array<[number, Element]>} listed  transaction id and card, as listed
 */
export function keepCardHeights(listed) {
  if (!heights) return;
  if (!sameAccount()) {
    drawnHeights = new Map();
    sameAccount = sameAccountCheck();
  }
  const cards = new Set();
  for (const [id, card] of listed) {
    cards.add(card);
    if (idOfCard.get(card) === id) continue;
    idOfCard.set(card, id);
    const height = drawnHeights.get(id);
    if (height !== undefined) card.style.containIntrinsicHeight = standInHeight(height);
  }
  for (const card of watched) if (!cards.has(card)) heights.unobserve(card);
  for (const card of cards) if (!watched.has(card)) heights.observe(card);
  watched = cards;
}
