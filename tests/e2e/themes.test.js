import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { launchBrowser } from './support/browser.js';
import { startStaticServer } from './support/static-server.js';
import { DIST } from './support/dist.js';
import { AppState } from '../../ui/frame/state.js';
import { renderSidebar, renderBottomNav, renderFloatingAddButton } from '../../ui/frame/shell-markup.js';

// The app shell as the render loop writes it, with a few shared components,
// styled by the built stylesheet alone (no script, so nothing re-renders).
function shellFixture() {
  Object.assign(AppState, { currentTab: 'dashboard', isMobileLayout: true });
  const main =
    '<main class="main-content mobile-content">' +
    '<div class="page-header"><h2>Overview</h2><p>This month</p></div>' +
    '<section class="panel"><div class="panel-header"><h3>Recent</h3></div>' +
    '<label class="field"><label>Note</label><input id="note" placeholder="Note"></label>' +
    '<button type="button" class="primary-btn">Save</button>' +
    '<div class="empty-state">Nothing yet</div></section></main>';
  return (
    '<!doctype html><html lang="en"><head><meta charset="UTF-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">' +
    '<link rel="stylesheet" href="/assets/index-U9HKmi3O.css"></head><body>' +
    `<div id="app"><div class="app-shell">${renderSidebar()}${main}${renderBottomNav()}${renderFloatingAddButton()}</div></div>` +
    '</body></html>'
  );
}

const DARK_CARD = 'linear-gradient(rgba(19, 26, 37, 0.96), rgba(24, 31, 45, 0.96))';
const LIGHT_CARD = 'linear-gradient(rgba(255, 255, 255, 0.96), rgba(248, 250, 252, 0.96))';

describe('the stylesheet in Chromium', () => {
  let browser;
  let server;
  let page;

  beforeAll(async () => {
    server = await startStaticServer(DIST, { extraPages: { '/shell-fixture.html': shellFixture() } });
    browser = await launchBrowser();
    page = await browser.newPage();
    await page.goto(`${server.url}/shell-fixture.html`);
  });
  afterAll(async () => {
    await browser?.close();
    await server?.close();
  });

  // Buttons and navigation items fade over .2s: read their colours once settled.
  const setTheme = (theme) =>
    page.evaluate(async (name) => {
      document.body.className = name ? `theme-${name}` : '';
      await Promise.all(document.getAnimations().map((animation) => animation.finished));
    }, theme);
  const style = (selector, property) =>
    page.evaluate(
      ([sel, prop]) => getComputedStyle(document.querySelector(sel)).getPropertyValue(prop),
      [selector, property],
    );
  const atWidth = (width) => page.setViewportSize({ width, height: 800 });

  describe.each([
    [
      'dark',
      [
        ['body', 'background-color', 'rgb(8, 17, 28)'],
        ['body', 'color', 'rgb(238, 244, 251)'],
        ['.panel', 'background-image', DARK_CARD],
        ['.panel', 'border-top-color', 'rgba(125, 144, 172, 0.16)'],
        ['.panel', 'box-shadow', 'rgba(0, 0, 0, 0.28) 0px 16px 40px 0px'],
        ['.panel', 'color', 'rgb(229, 238, 247)'],
        ['.page-header h2', 'color', 'rgb(238, 244, 251)'],
        ['.page-header p', 'color', 'rgb(158, 172, 193)'],
        ['.sidebar', 'background-image', 'linear-gradient(rgb(15, 23, 42), rgb(17, 24, 39))'],
        ['.nav-item.active', 'background-color', 'rgb(29, 78, 216)'],
        ['.nav-item:not(.active)', 'color', 'rgb(203, 213, 225)'],
        ['.primary-btn', 'background-color', 'rgb(37, 99, 235)'],
        ['#note', 'background-color', 'rgba(7, 12, 20, 0.72)'],
        ['.empty-state', 'border-top-style', 'dashed'],
      ],
    ],
    [
      'light',
      [
        ['body', 'background-color', 'rgb(243, 244, 246)'],
        ['body', 'color', 'rgb(17, 24, 39)'],
        ['.panel', 'background-image', LIGHT_CARD],
        ['.panel', 'border-top-color', 'rgb(226, 232, 240)'],
        ['.panel', 'box-shadow', 'rgba(15, 23, 42, 0.08) 0px 16px 34px 0px'],
        ['.panel', 'color', 'rgb(17, 24, 39)'],
        ['.page-header h2', 'color', 'rgb(17, 24, 39)'],
        ['.page-header p', 'color', 'rgb(71, 85, 105)'],
        ['.sidebar', 'background-image', 'linear-gradient(rgb(255, 255, 255), rgb(248, 250, 252))'],
        ['.nav-item.active', 'background-color', 'rgb(224, 231, 255)'],
        ['.nav-item:not(.active)', 'color', 'rgb(71, 85, 105)'],
        ['.primary-btn', 'background-color', 'rgb(17, 24, 39)'],
        ['#note', 'background-color', 'rgb(255, 255, 255)'],
        ['.empty-state', 'border-top-style', 'dashed'],
      ],
    ],
  ])('the %s theme at desktop width', (theme, rules) => {
    it.each(rules)('%s %s', async (selector, property, expected) => {
      await atWidth(1200);
      await setTheme(theme);
      expect(await style(selector, property)).toBe(expected);
    });
  });

  it('a focused input keeps its border colour and shows the ring', async () => {
    await atWidth(1200);
    await setTheme('dark');
    const before = await style('#note', 'border-top-color');
    await page.focus('#note');
    expect(await style('#note', 'border-top-color')).toBe(before);
    expect(await style('#note', 'box-shadow')).toBe('rgba(37, 99, 235, 0.12) 0px 0px 0px 3px');
    await page.$eval('#note', (el) => el.blur());
  });

  it.each([
    [768, { sidebar: 'none', bottomNav: 'grid', fab: 'grid' }],
    [769, { sidebar: 'flex', bottomNav: 'none', fab: 'none' }],
  ])('at %i px the sidebar and the mobile navigation show as %o', async (width, expected) => {
    await setTheme('dark');
    await atWidth(width);
    expect({
      sidebar: await style('.sidebar', 'display'),
      bottomNav: await style('.bottom-nav', 'display'),
      fab: await style('.fab', 'display'),
    }).toEqual(expected);
  });

  it.each([
    [1101, '280px 821px'],
    [1100, '1100px'],
  ])('at %i px the shell columns are %s', async (width, columns) => {
    await setTheme('dark');
    await atWidth(width);
    expect(await style('.app-shell', 'grid-template-columns')).toBe(columns);
  });

  it.each([
    ['dark', 'linear-gradient(rgba(28, 59, 51, 0.92), rgba(24, 85, 67, 0.92))', 'rgb(220, 255, 240)'],
    ['light', 'linear-gradient(rgb(220, 252, 231), rgb(187, 247, 208))', 'rgb(22, 101, 52)'],
  ])(
    'at mobile width in the %s theme the active bottom button takes its tab colours',
    async (theme, background, color) => {
      await atWidth(700);
      await setTheme(theme);
      const active = '.bottom-nav-btn.active[data-tab="dashboard"]';
      expect([await style(active, 'background-image'), await style(active, 'color')]).toEqual([background, color]);
    },
  );

  it.each(['dark', 'light'])('the add button keeps its dark gradient in the %s theme', async (theme) => {
    await atWidth(700);
    await setTheme(theme);
    expect(await style('.fab', 'background-image')).toBe('linear-gradient(rgb(31, 42, 59), rgb(15, 23, 42))');
    expect([await style('.fab', 'z-index'), await style('.bottom-nav', 'z-index')]).toEqual(['1001', '1000']);
  });

  it.each([
    [1200, 'rgb(243, 244, 246)'],
    [700, 'rgb(9, 13, 19)'],
  ])('before the first render (no theme class) at %i px the page base is %s', async (width, rootBackground) => {
    await setTheme('');
    await atWidth(width);
    expect(await style('html', 'background-color')).toBe(rootBackground);
  });
});
