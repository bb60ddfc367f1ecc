import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from './support/browser.js';
import { startStaticServer } from './support/static-server.js';

// `make ui-build` with other settings than the last build once answered
// "Nothing to be done", so the window opened a UI that spoke to the old
// backend. Built into a folder of this test's own: the layers running beside
// it use dist/.
const ROOT = path.resolve(import.meta.dirname, '../..');

const FIRST = {
  VITE_BACKEND_URL: 'http://127.0.0.1:54401',
  VITE_BACKEND_PUBLISHABLE_KEY: 'sb_publishable_BuildSettingsTestKeyNumberOne01',
  VITE_OCR_CDN_BASE: 'http://127.0.0.1:54411',
};
const SECOND = {
  VITE_BACKEND_URL: 'http://127.0.0.1:54402',
  VITE_BACKEND_PUBLISHABLE_KEY: 'sb_publishable_BuildSettingsTestKeyNumberTwo02',
  VITE_OCR_CDN_BASE: 'http://127.0.0.1:54412',
};

let folder;
let browser;

beforeAll(async () => {
  folder = await mkdtemp(path.join(os.tmpdir(), 'tallyvane-ui-build-'));
  browser = await launchBrowser();
});
afterAll(async () => {
  await browser?.close();
  if (folder) await rm(folder, { recursive: true, force: true });
});

const dist = () => path.join(folder, 'dist');

/** Runs the build's make target with these settings in the environment; gives what it printed. */
function build(settings) {
  const env = { ...process.env, ...settings };
  // Not a job of the make that runs the test layers.
  for (const name of ['MAKEFLAGS', 'MFLAGS', 'MAKELEVEL', 'MAKEOVERRIDES']) delete env[name];
  return execFileSync(
    'make',
    ['--no-print-directory', 'ui-build', `UI_DIST=${dist()}`, `UI_SETTINGS=${path.join(folder, 'settings.json')}`],
    { cwd: ROOT, env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] },
  );
}

/** Where the built page sends a sign-in, and with which key; nothing leaves the machine's test. */
async function signInRequestOf() {
  const server = await startStaticServer(dist());
  const page = await browser.newPage();
  const sent = [];
  await page.route(
    (url) => url.pathname.startsWith('/auth/v1/'),
    async (route) => {
      const request = route.request();
      sent.push({ origin: new URL(request.url()).origin, apikey: request.headers().apikey });
      await route.fulfill({ status: 400, contentType: 'application/json', body: '{"error":"invalid_grant"}' });
    },
  );
  try {
    await page.goto(`${server.url}/index.html`);
    await page.waitForSelector('.auth-screen');
    await page.fill('#auth-email', 'owner@example.com');
    await page.fill('#auth-password', 'a password');
    await page.click('.auth-submit-btn');
    await expect.poll(() => sent.length).toBeGreaterThan(0);
    return sent;
  } finally {
    await page.close();
    await server.close();
  }
}

const bundle = () => readFile(path.join(dist(), 'assets/index-mCq3Seuf.js'), 'utf8');

describe('the web UI build follows its settings', () => {
  it('builds again for other settings, each UI speaking to its own backend, and not for the same', async () => {
    build(FIRST);
    expect(await signInRequestOf()).toEqual([
      { origin: FIRST.VITE_BACKEND_URL, apikey: FIRST.VITE_BACKEND_PUBLISHABLE_KEY },
    ]);
    expect(await bundle()).toContain(FIRST.VITE_OCR_CDN_BASE);

    build(SECOND);
    expect(await signInRequestOf()).toEqual([
      { origin: SECOND.VITE_BACKEND_URL, apikey: SECOND.VITE_BACKEND_PUBLISHABLE_KEY },
    ]);
    const second = await bundle();
    expect(second).toContain(SECOND.VITE_OCR_CDN_BASE);
    for (const old of Object.values(FIRST)) expect(second).not.toContain(old);

    // The same settings again: nothing is built, so the host has nothing to pack again.
    const before = (await stat(path.join(dist(), 'index.html'))).mtimeMs;
    expect(build(SECOND)).not.toContain('vite build');
    expect((await stat(path.join(dist(), 'index.html'))).mtimeMs).toBe(before);
  }, 120000);
});
