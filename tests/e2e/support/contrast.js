// WCAG contrast of computed colours. A translucent colour is composited over
// what lies beneath it before its luminance is taken.

/** "rgb(r, g, b)" or "rgba(r, g, b, a)", as getComputedStyle writes them. */
export function parseCssColour(text) {
  const match = /^rgba?\(([\d.]+), ([\d.]+), ([\d.]+)(?:, ([\d.]+))?\)$/.exec(text);
  if (!match) throw new Error(`not a computed rgb colour: ${text}`);
  const [r, g, b, a = '1'] = match.slice(1);
  return { r: Number(r), g: Number(g), b: Number(b), a: Number(a) };
}

/** The colour `top` over the opaque colour `bottom`. */
export function composite(top, bottom) {
  const mix = (channel) => top[channel] * top.a + bottom[channel] * (1 - top.a);
  return { r: mix('r'), g: mix('g'), b: mix('b'), a: 1 };
}

function relativeLuminance({ r, g, b }) {
  const linear = (channel) => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(first, second) {
  const [lighter, darker] = [relativeLuminance(first), relativeLuminance(second)].sort((x, y) => y - x);
  return (lighter + 0.05) / (darker + 0.05);
}

/**
 * Contrast of a text colour against the layers beneath it, listed from the
 * bottom: each background is composited over the one before, the first over
 * `base`.
 */
export function textContrast(textColour, backgrounds, base = 'rgb(255, 255, 255)') {
  const ground = backgrounds
    .map(parseCssColour)
    .reduce((under, layer) => composite(layer, under), parseCssColour(base));
  return contrastRatio(composite(parseCssColour(textColour), ground), ground);
}
