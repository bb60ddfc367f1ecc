// Writes the web UI's build settings, as its build reads them (the files in
// the config's envDir, each overridden by a variable of the same name in the
// environment), to the file named by the argument, and rewrites that file
// only when they have changed. The build depends on the file, so a build with
// other settings builds the UI again and one with the same does not.
import { readFileSync, renameSync, writeFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { loadEnv } from 'vite';
import config from '../vite.config.js';

const ROOT = path.resolve(import.meta.dirname, '..');
const [target] = process.argv.slice(2);
if (!target) {
  console.error('usage: node scripts/ui-settings.mjs FILE');
  process.exit(2);
}

// `vite build` builds in the production mode.
const settings = loadEnv('production', path.resolve(ROOT, config.envDir ?? '.'), config.envPrefix ?? 'VITE_');
const sorted = Object.fromEntries(Object.entries(settings).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
const text = `${JSON.stringify(sorted, null, 2)}\n`;

let kept = null;
try {
  kept = readFileSync(target, 'utf8');
} catch {
  // none yet: the first build writes it
}
if (kept !== text) {
  mkdirSync(path.dirname(target), { recursive: true });
  const partial = `${target}.${process.pid}`;
  writeFileSync(partial, text);
  renameSync(partial, target);
}
