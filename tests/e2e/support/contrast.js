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

// Contrast measured from what is drawn. Computed colours say nothing of the
// translucent layers, blurs and gradients beneath a text, so each text is
// compared with the screenshot of the same spot with all text made
// transparent: the pixels that differ are the glyphs, the second shot gives
// what lies under them.

const STILL = `*, *::before, *::after { transition: none !important; animation: none !important;
  caret-color: transparent !important; pointer-events: auto !important; }`;
const NO_TEXT = `*, *::before, *::after, *::placeholder { color: transparent !important;
  -webkit-text-fill-color: transparent !important; text-shadow: none !important; }
  svg text, svg tspan { fill: transparent !important; stroke: transparent !important; }`;

// Page side: finds every visible text and, one view at a time, the spots of
// those in view that nothing covers. Given as text, so that vitest leaves it alone.
const PAGE_SIDE = `(() => {
  const style = (css) => { const el = document.createElement('style'); el.textContent = css; document.head.append(el); return el; };
  const visible = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const ownText = (el) => [...el.childNodes].filter((n) => n.nodeType === 3 && n.textContent.trim() !== '');
  const isControl = (el) => (el.matches('input:not([type=hidden]):not([type=file]):not([type=checkbox]):not([type=radio]), select, textarea'));
  const controlText = (el) => el.tagName === 'SELECT' ? (el.selectedOptions[0]?.textContent ?? '') : (el.value || el.placeholder || '');
  function opacityOf(el) { let o = 1; for (let n = el; n; n = n.parentElement) o *= Number(getComputedStyle(n).opacity); return o; }
  function largeText(el) {
    const s = getComputedStyle(el); const size = parseFloat(s.fontSize); const weight = Number(s.fontWeight);
    return size >= 24 || (size >= 18.66 && weight >= 700);
  }
  function rectsOf(el) {
    if (isControl(el)) {
      const r = el.getBoundingClientRect(); const s = getComputedStyle(el);
      const inset = (side) => parseFloat(s['border' + side + 'Width']) + parseFloat(s['padding' + side]);
      return [new DOMRect(r.left + inset('Left'), r.top + inset('Top'), r.width - inset('Left') - inset('Right'), r.height - inset('Top') - inset('Bottom'))];
    }
    return ownText(el).flatMap((node) => { const range = document.createRange(); range.selectNodeContents(node); return [...range.getClientRects()]; });
  }
  function topmost(el, rect) {
    const hit = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
    return hit !== null && (hit === el || el.contains(hit) || (hit.tagName === 'LABEL' && hit.control === el));
  }
  const state = { targets: [], done: new Set(), still: null, noText: null };
  window.__contrast = {
    start() {
      state.still = style(${JSON.stringify(STILL)});
      document.activeElement?.blur?.();
      state.targets = [...document.querySelectorAll('body *')].filter((el) =>
        !el.closest('[aria-hidden=true], :disabled, .visually-hidden') && visible(el) &&
        (isControl(el) ? controlText(el).trim() !== '' : ownText(el).length > 0));
      state.done = new Set();
      return state.targets.length;
    },
    // Scrolls the first text not yet measured into view and answers the spots of every one in view.
    next() {
      const first = state.targets.findIndex((_el, i) => !state.done.has(i));
      if (first < 0) return null;
      state.targets[first].scrollIntoView({ block: 'center', inline: 'nearest' });
      const spots = [];
      const inView = state.targets.map((el) => ({ el, rects: rectsOf(el) }));
      // Pixels inside another text's box are left out: the add button's "+"
      // may float over a card's amount.
      const othersOver = (el, rects) =>
        inView.filter((other) => other.el !== el && !other.el.contains(el)).flatMap((other) => other.rects)
          .filter((o) => rects.some((r) => o.left < r.right && o.right > r.left && o.top < r.bottom && o.bottom > r.top))
          .map((o) => [Math.floor(o.left), Math.floor(o.top), Math.ceil(o.right), Math.ceil(o.bottom)]);
      state.targets.forEach((el, i) => {
        if (state.done.has(i)) return;
        const rects = inView[i].rects.filter((r) => r.width >= 2 && r.height >= 2 && r.top >= 0 && r.left >= 0 &&
          r.bottom <= innerHeight && r.right <= innerWidth);
        // A text covered here, say by the bottom navigation, waits for a view of its own.
        const shown = rects.filter((r) => topmost(el, r));
        if (i === first) state.done.add(i);
        if (shown.length === 0) return;
        state.done.add(i);
        const s = getComputedStyle(el);
        // A placeholder has a colour of its own, so it is read from the pixels.
        const plain = !(el instanceof SVGElement) && !(isControl(el) && el.tagName !== 'SELECT' && el.value === '') && opacityOf(el) === 1 && s.filter === 'none' &&
          s.webkitTextFillColor === s.color && /^rgb\\(/.test(s.color);
        spots.push({
          text: (isControl(el) ? controlText(el) : el.textContent).trim().replace(/\\s+/g, ' ').slice(0, 60),
          where: el.id ? '#' + el.id : (el.getAttribute('class') ?? el.tagName.toLowerCase()),
          colour: plain ? s.color : null,
          large: largeText(el),
          rects: shown.map((r) => [Math.floor(r.left), Math.floor(r.top), Math.ceil(r.right), Math.ceil(r.bottom)]),
          others: othersOver(el, shown),
        });
      });
      return spots;
    },
    hideText(hidden) { if (hidden) state.noText = style(${JSON.stringify(NO_TEXT)}); else state.noText?.remove(); },
    finish() { state.still?.remove(); state.noText?.remove(); delete window.__contrast; },
  };
})()`;

// Installed in the blank page that does the pixel work: a PNG screenshot to its RGBA pixels.
const DECODE_PNG = `window.decodePng ??= async (base64) => {
  const bitmap = await createImageBitmap(await (await fetch('data:image/png;base64,' + base64)).blob());
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  return { width: bitmap.width, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
}`;

// Pixel side, run in a blank page: rates each spot from the two shots.
async function rateSpots([withText, withoutText, spots]) {
  const [a, b] = [await window.decodePng(withText), await window.decodePng(withoutText)];
  const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  const luminance = (r, g, bl) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(bl);
  const ratio = (x, y) => (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
  const colourLuminance = (text) => {
    const [r, g, bl] = text.match(/[\d.]+/g).map(Number);
    return luminance(r, g, bl);
  };
  return spots.map((spot) => {
    const perPixel = [];
    for (const [left, top, right, bottom] of spot.rects) {
      for (let y = top; y < bottom; y += 1) {
        for (let x = left; x < right; x += 1) {
          if (spot.others.some(([l, t, r, bo]) => x >= l && x < r && y >= t && y < bo)) continue;
          const i = (y * a.width + x) * 4;
          const moved =
            Math.abs(a.data[i] - b.data[i]) +
            Math.abs(a.data[i + 1] - b.data[i + 1]) +
            Math.abs(a.data[i + 2] - b.data[i + 2]);
          if (moved < 24) continue;
          const under = luminance(b.data[i], b.data[i + 1], b.data[i + 2]);
          const drawn = spot.colour ? colourLuminance(spot.colour) : luminance(a.data[i], a.data[i + 1], a.data[i + 2]);
          perPixel.push(ratio(drawn, under));
        }
      }
    }
    perPixel.sort((x, y) => x - y);
    // An opaque text colour against the palest tenth of what lies under it;
    // a translucent one by its strongest glyph pixels.
    const measured =
      perPixel.length === 0
        ? null
        : spot.colour
          ? perPixel[Math.floor(perPixel.length * 0.1)]
          : perPixel[Math.floor(perPixel.length * 0.95)];
    return {
      text: spot.text,
      where: spot.where,
      large: spot.large,
      ratio: measured === null ? null : Number(measured.toFixed(2)),
    };
  });
}

/**
 * Every visible text of the page as drawn: [{text, where, large, ratio}],
 * ratio null where no glyph pixel was found. `scratch` is a blank page of the
 * same browser that does the pixel work.
 */
export async function measureDrawnContrast(page, scratch) {
  await page.evaluate(PAGE_SIDE);
  await page.evaluate(() => window.__contrast.start());
  const results = [];
  try {
    for (;;) {
      const spots = await page.evaluate(() => window.__contrast.next());
      if (spots === null) break;
      if (spots.length === 0) continue;
      const withText = (await page.screenshot({ animations: 'disabled', caret: 'hide' })).toString('base64');
      await page.evaluate(() => window.__contrast.hideText(true));
      const withoutText = (await page.screenshot({ animations: 'disabled', caret: 'hide' })).toString('base64');
      await page.evaluate(() => window.__contrast.hideText(false));
      await scratch.evaluate(DECODE_PNG);
      results.push(...(await scratch.evaluate(rateSpots, [withText, withoutText, spots])));
    }
  } finally {
    await page.evaluate(() => window.__contrast?.finish());
  }
  return results;
}

/** The measured texts below AA: 4.5:1, or 3:1 for large text. */
export const belowAA = (measured) => measured.filter(({ ratio, large }) => ratio !== null && ratio < (large ? 3 : 4.5));

/**
 * How two same-sized screenshots differ, decoded in `scratch`: each pixel's
 * change is that of its most changed channel; answers the largest and their sum.
 */
export async function pixelChange(scratch, first, second) {
  await scratch.evaluate(DECODE_PNG);
  return scratch.evaluate(
    async ([a64, b64]) => {
      const [a, b] = [(await window.decodePng(a64)).data, (await window.decodePng(b64)).data];
      let largest = 0;
      let total = 0;
      for (let i = 0; i < a.length; i += 4) {
        let change = 0;
        for (let c = i; c < i + 4; c += 1) change = Math.max(change, Math.abs(a[c] - b[c]));
        largest = Math.max(largest, change);
        total += change;
      }
      return { largest, total };
    },
    [first.toString('base64'), second.toString('base64')],
  );
}

/** The largest change of any colour channel between two same-sized screenshots, decoded in `scratch`. */
export async function largestPixelChange(scratch, first, second) {
  return (await pixelChange(scratch, first, second)).largest;
}

/**
 * How many pixels of two same-sized screenshots, one without and one with a
 * focus indicator, changed by at least `ratio` in contrast: the indicator's
 * area that stands out against what was there before, decoded in `scratch`.
 */
export async function pixelsContrastingBy(scratch, before, after, ratio = 3) {
  await scratch.evaluate(DECODE_PNG);
  return scratch.evaluate(
    async ([a64, b64, least]) => {
      const [a, b] = [(await window.decodePng(a64)).data, (await window.decodePng(b64)).data];
      const linear = (c) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
      const luminance = (d, i) => 0.2126 * linear(d[i]) + 0.7152 * linear(d[i + 1]) + 0.0722 * linear(d[i + 2]);
      let count = 0;
      for (let i = 0; i < a.length; i += 4) {
        const [x, y] = [luminance(a, i), luminance(b, i)];
        if ((Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05) >= least) count += 1;
      }
      return count;
    },
    [before.toString('base64'), after.toString('base64'), ratio],
  );
}
