import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest';
import {
  preparedSize,
  balancedGrey,
  balanceGreyPixels,
  preprocessReceiptImage,
} from '../../ui/scanning/image-preparation.js';

describe('preparedSize', () => {
  it.each([
    [1000, 750, 1600, 1200],
    [600, 400, 1200, 800], // enlargement capped at twice
    [1399, 900, 1600, 1029],
    [700, 1300, 862, 1600],
    [1400, 1000, 1400, 1000], // 1400 is no longer small
    [4032, 3024, 4032, 3024], // never reduced
    [0, 0, 1, 1],
    [2, 1280, 3, 1600], // 2.5 rounds upwards
  ])('%i x %i becomes %i x %i', (width, height, outWidth, outHeight) => {
    expect(preparedSize(width, height)).toEqual({ width: outWidth, height: outHeight });
  });
});

describe('balancedGrey', () => {
  it.each([
    [128, 128, 120],
    [180, 128, 181], // stretched 189.36 is below the step: darkened
    [200, 128, 225], // stretched 212.96: brightened
    [0, 128, 0], // clamped
    [255, 128, 255], // clamped
    [184, 140, 184],
    [185, 140, 205], // just over the step jumps by about 20
    [192, 192, 204], // the step itself brightens
    [128.5, 128.5, 121], // a half rounds upwards, not to even
  ])('luma %d with mean %d gives %i', (luma, mean, grey) => {
    expect(balancedGrey(luma, mean)).toBe(grey);
  });
});

describe('balanceGreyPixels', () => {
  const rgba = (...pixels) => new Uint8ClampedArray(pixels.flat());

  it('greys every pixel about the image mean and keeps alpha', () => {
    // Lumas 200 and 56 average to 128; the transparent pixel is grey 128 too.
    const pixels = rgba([200, 200, 200, 255], [56, 56, 56, 255], [128, 128, 128, 0], [128, 128, 128, 255]);
    balanceGreyPixels(pixels);
    expect([...pixels]).toEqual([225, 225, 225, 255, 35, 35, 35, 255, 120, 120, 120, 0, 120, 120, 120, 255]);
  });

  it('weights red, green and blue by their luma share', () => {
    // Lumas 76.245, 149.685, 29.07 average to 85; stretched 74.67, 161.33, 19.00.
    const pixels = rgba([255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 9]);
    balanceGreyPixels(pixels);
    expect([...pixels]).toEqual([67, 67, 67, 255, 153, 153, 153, 255, 11, 11, 11, 9]);
  });

  it('leaves an empty raster alone', () => {
    expect(balanceGreyPixels(new Uint8ClampedArray(0))).toHaveLength(0);
  });
});

describe('preprocessReceiptImage', () => {
  const file = new Blob(['not really a photo'], { type: 'image/png' });
  let decoding; // 'load' or 'error'
  let drawn;

  class FakeImage {
    naturalWidth = 3;
    naturalHeight = 2;
    set src(url) {
      this.url = url;
      queueMicrotask(() => (decoding === 'load' ? this.onload() : this.onerror()));
    }
  }

  function fakeContext() {
    return {
      drawImage: (...args) => drawn.push(['draw', ...args.slice(1)]),
      getImageData: (x, y, width, height) => ({ data: new Uint8ClampedArray(width * height * 4).fill(100) }),
      putImageData: (image) => drawn.push(['put', [...image.data.slice(0, 4)]]),
    };
  }

  beforeEach(() => {
    decoding = 'load';
    drawn = [];
    vi.stubGlobal('Image', FakeImage);
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:receipt');
    vi.spyOn(URL, 'revokeObjectURL').mockImplementation(() => {});
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('hands the file itself to the original pass without decoding it', async () => {
    expect(await preprocessReceiptImage(file, 'original')).toBe(file);
    expect(URL.createObjectURL).not.toHaveBeenCalled();
  });

  it('draws the balanced pass enlarged on a canvas and greys it', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(fakeContext);
    const canvas = await preprocessReceiptImage(file, 'balanced');
    expect(canvas).toBeInstanceOf(HTMLCanvasElement);
    expect([canvas.width, canvas.height]).toEqual([6, 4]);
    // A flat image sits on its mean: 100 - 8; alpha stays 100.
    expect(drawn).toEqual([
      ['draw', 0, 0, 6, 4],
      ['put', [92, 92, 92, 100]],
    ]);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:receipt');
  });

  it.each([
    ['the file is no image', 'error', 'Image failed to load'],
    ['there is no 2D surface', 'load', 'Canvas context not available'],
  ])('fails when %s and releases the object URL', async (_, outcome, message) => {
    decoding = outcome;
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    await expect(preprocessReceiptImage(file, 'balanced')).rejects.toThrow(message);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:receipt');
  });
});
