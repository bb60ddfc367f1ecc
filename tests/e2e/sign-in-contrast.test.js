import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { useAppInBrowser } from './support/dev-server.js';
import { textContrast } from './support/contrast.js';

// Above mobile width the sign-in card is light in both themes, so its
// controls must not take the dark theme's light-on-dark colours.

const app = useAppInBrowser(launchBrowser, { beforeAll, afterAll });

// The card is slightly see-through; beneath it lies the shell's gradient,
// whose darker end is taken as the ground.
const SHELL_GROUND = 'rgb(238, 242, 255)';
const MIN_TEXT_CONTRAST = 4.5;

const CONTROLS = [
  '.auth-header h2',
  '.auth-header p',
  '.field label',
  '#auth-email',
  '#auth-password',
  '#forgot-password-btn',
  '.auth-submit-btn',
  '#toggle-auth-mode-btn',
];
const RESET_CONTROLS = ['.auth-helper', '#toggle-auth-mode-btn'];

let page;

async function openSignInScreen(theme, width) {
  page ??= await app.browser.newPage();
  await page.setViewportSize({ width, height: 900 });
  await page.goto(`${app.server.url}/index.html`);
  await page.evaluate((name) => localStorage.setItem('quillfern-theme', name), theme);
  await page.reload();
  await page.waitForSelector('.auth-screen');
  await settled();
}

// Buttons fade over .2s: read their colours once settled.
const settled = () => page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));

/** Each matching element's text colour and the background layers from the card down to it. */
function layersOf(selector) {
  return page.$$eval(selector, (elements) =>
    elements.map((element) => {
      const layers = [];
      for (let node = element; node; node = node.parentElement) {
        const style = getComputedStyle(node);
        if (style.backgroundImage !== 'none') throw new Error(`a gradient under ${node.className}`);
        layers.unshift(style.backgroundColor);
        if (node.classList.contains('auth-card')) break;
      }
      return { text: element.textContent.trim() || element.id, colour: getComputedStyle(element).color, layers };
    }),
  );
}

async function contrastsOf(selectors) {
  const perSelector = await Promise.all(selectors.map(layersOf));
  const missing = selectors.filter((_selector, i) => perSelector[i].length === 0);
  if (missing.length > 0) throw new Error(`not on the screen: ${missing.join(', ')}`);
  return perSelector
    .flat()
    .map(({ text, colour, layers }) => [text, Number(textContrast(colour, layers, SHELL_GROUND).toFixed(2))]);
}

const tooPale = (contrasts) => contrasts.filter(([, ratio]) => ratio < MIN_TEXT_CONTRAST);

afterAll(() => page?.close());

describe.each(['dark', 'light'])('the sign-in card at desktop width in the %s theme', (theme) => {
  it('gives every control of the log-in form readable text', async () => {
    await openSignInScreen(theme, 1200);
    expect(tooPale(await contrastsOf(CONTROLS))).toEqual([]);
  });

  it('keeps the mode button readable while hovered', async () => {
    await openSignInScreen(theme, 1200);
    await page.hover('#toggle-auth-mode-btn');
    await settled();
    expect(tooPale(await contrastsOf(['#toggle-auth-mode-btn']))).toEqual([]);
  });

  it("gives the reset form's note and buttons readable text", async () => {
    await openSignInScreen(theme, 1200);
    await page.click('#forgot-password-btn');
    await page.waitForSelector('.auth-helper');
    await settled();
    expect(tooPale(await contrastsOf(RESET_CONTROLS))).toEqual([]);
  });
});

describe('outside the light card the dark theme is unchanged', () => {
  const colours = (selector) =>
    page.evaluate((sel) => {
      const style = getComputedStyle(document.querySelector(sel));
      return [style.color, style.backgroundColor];
    }, selector);

  it('at mobile width, where the card is dark, its labels and mode button keep the dark colours', async () => {
    await openSignInScreen('dark', 700);
    expect((await colours('.field label'))[0]).toBe('rgb(158, 172, 193)');
    expect(await colours('#toggle-auth-mode-btn')).toEqual(['rgb(238, 244, 251)', 'rgba(255, 255, 255, 0.08)']);
  });

  it('at desktop width a ghost button outside the card keeps the dark colours', async () => {
    await openSignInScreen('dark', 1200);
    await page.evaluate(() =>
      document.body.insertAdjacentHTML('beforeend', '<button id="outside" class="ghost-btn">x</button>'),
    );
    expect(await colours('#outside')).toEqual(['rgb(238, 244, 251)', 'rgba(255, 255, 255, 0.08)']);
  });
});
