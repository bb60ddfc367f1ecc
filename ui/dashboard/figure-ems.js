// How wide a figure is drawn, in ems of the bold face at its widest (a wide
// fallback face such as DejaVu Sans): a digit, sign or currency sign 0.7em, a
// comma or point 0.38em. The style
// divides the room a figure has by this to make it as large as fits on one
// line, so it is never broken.
const NARROW_MARKS = new Set([',', '.']);

/** @param {string} figure */
export function figureEms(figure) {
  let ems = 0;
  for (const mark of figure) ems += NARROW_MARKS.has(mark) ? 0.38 : 0.7;
  return Math.round(ems * 100) / 100;
}

/** The style attribute that tells the stylesheet the figure's width. */
export const figureWidthStyle = (figure) => `style="--figure-ems: ${figureEms(figure)}"`;
