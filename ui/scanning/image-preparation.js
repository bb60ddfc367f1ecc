// The image each OCR pass reads: the photo as chosen, or a grey copy with
// stretched contrast that helps the engine on faint or small receipts.

// Photos whose longer side is below this are enlarged before the grey pass.
const ENLARGE_BELOW = 1400;
const ENLARGED_SIDE = 1600;
const MAX_ENLARGEMENT = 2;

const CONTRAST = 1.18;
// Stretched values at or above the step go brighter, below it darker, so
// paper tends to white and print to black.
const STEP_AT = 192;
const DARKEN_BELOW_STEP = 8;
const BRIGHTEN_FROM_STEP = 12;

/**
 * Raster size for the grey pass: small photos are enlarged (at most twice),
 * large ones are never reduced.
 * @param {number} width
 * @param {number} height
 * @returns {{ width: number, height: number }}
 */
export function preparedSize(width, height) {
  const longer = Math.max(width, height, 1);
  const scale = longer < ENLARGE_BELOW ? Math.min(MAX_ENLARGEMENT, ENLARGED_SIDE / longer) : 1;
  return {
    width: Math.max(1, Math.round(width * scale)),
    height: Math.max(1, Math.round(height * scale)),
  };
}

/**
 * The grey value of one pixel of luma L in an image of the given mean luma.
 * Rounds halves upwards (Uint8ClampedArray would round them to even).
 * @param {number} luma
 * @param {number} mean
 */
export function balancedGrey(luma, mean) {
  const stretched = (luma - mean) * CONTRAST + mean;
  const stepped = stretched < STEP_AT ? stretched - DARKEN_BELOW_STEP : stretched + BRIGHTEN_FROM_STEP;
  return Math.min(255, Math.max(0, Math.round(stepped)));
}

/**
 * Turns RGBA pixels, in place, into their balanced grey: R = G = B, alpha kept.
 * @param {Uint8ClampedArray} rgba
 * @returns {Uint8ClampedArray} the same array
 */
export function balanceGreyPixels(rgba) {
  const count = Math.floor(rgba.length / 4);
  const lumas = new Float64Array(count);
  let sum = 0;
  for (let i = 0; i < count; i += 1) {
    const p = i * 4;
    const luma = 0.299 * rgba[p] + 0.587 * rgba[p + 1] + 0.114 * rgba[p + 2];
    lumas[i] = luma;
    sum += luma;
  }
  const mean = sum / Math.max(1, count);
  for (let i = 0; i < count; i += 1) {
    const p = i * 4;
    const grey = balancedGrey(lumas[i], mean);
    rgba[p] = grey;
    rgba[p + 1] = grey;
    rgba[p + 2] = grey;
  }
  return rgba;
}

/** @param {string} url */
function loadImageFrom(url) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('Image failed to load'));
    image.src = url;
  });
}

/** @param {Blob} file @returns {Promise<HTMLCanvasElement>} */
async function balancedRaster(file) {
  const url = URL.createObjectURL(file);
  try {
    const image = await loadImageFrom(url);
    const { width, height } = preparedSize(image.naturalWidth, image.naturalHeight);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Canvas context not available');
    context.drawImage(image, 0, 0, width, height);
    const pixels = context.getImageData(0, 0, width, height);
    balanceGreyPixels(pixels.data);
    context.putImageData(pixels, 0, 0);
    return canvas;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * The image to hand to the OCR engine for one pass: the file itself for
 * "original", a canvas holding the grey raster for "balanced" (the engine
 * client reads a canvas as a lossless PNG).
 * @param {File | Blob} file
 * @param {import('./scan-modes.js').ScanModeKey} mode
 * @returns {Promise<File | Blob | HTMLCanvasElement>}
 */
export async function preprocessReceiptImage(file, mode) {
  if (mode === 'original') return file;
  return balancedRaster(file);
}
