// Start-up to first render and memory after load: the desktop host against
// headless Chromium showing the same page from the same dist/ files.
// Run under a display (make bench-window does it with xvfb-run); prints
// figures, never fails a build.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize } from 'node:path';
import { chromium } from 'playwright-core';

const root = new URL('../../', import.meta.url).pathname;
const dist = join(root, 'dist');
const hostProgram = join(root, 'build/host/bench/host/window_bench_host');
const probe = readFileSync(new URL('./first_render_probe.js', import.meta.url), 'utf8');
const settleMs = 3000;
const runs = Number(process.env.TALLYVANE_BENCH_RUNS || 3);

// PSS in kB of a process and everything below it.
function treePssKb(rootPid, { withoutRoot = false } = {}) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {}
  }
  const tree = new Set([rootPid]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (tree.has(parent) && !tree.has(pid)) {
        tree.add(pid);
        grew = true;
      }
    }
  }
  if (withoutRoot) tree.delete(rootPid);
  let total = 0;
  for (const pid of tree) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] || 0);
    } catch {}
  }
  return { kb: total, processes: tree.size };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function measureHost() {
  const home = mkdtempSync(join(tmpdir(), 'tallyvane-bench-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_CONFIG_HOME: join(home, 'config'),
  };
  const start = performance.now();
  const host = spawn(hostProgram, [], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const rendered = await new Promise((resolve, reject) => {
    let seen = '';
    host.stdout.on('data', (chunk) => {
      seen += chunk;
      if (seen.includes('first-render')) resolve(performance.now());
    });
    host.on('exit', (code) => reject(new Error(`host exited with ${code}`)));
    setTimeout(() => reject(new Error('no first render within 60 s')), 60000);
  });
  await sleep(settleMs);
  const pss = treePssKb(host.pid);
  host.kill('SIGTERM');
  await new Promise((resolve) => host.on('exit', resolve));
  rmSync(home, { recursive: true, force: true });
  return { firstRenderMs: rendered - start, ...pss };
}

function serveDist() {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
  const server = createServer((request, response) => {
    const path = normalize(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    let body;
    try {
      body = readFileSync(join(dist, path || 'index.html'));
    } catch {
      body = readFileSync(join(dist, 'index.html'));
    }
    response.writeHead(200, { 'Content-Type': types[extname(path)] || 'text/html' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function measureChromium(url) {
  const start = performance.now();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await browser.newPage({ viewport: { width: 800, height: 600 } });
  let rendered;
  const done = new Promise((resolve) => {
    page.exposeBinding('__benchFirstRender', () => {
      rendered = performance.now();
      resolve();
    });
  });
  await page.addInitScript(probe);
  await page.goto(url);
  await done;
  await sleep(settleMs);
  // Chromium's processes are this script's only children at this point.
  const pss = treePssKb(process.pid, { withoutRoot: true });
  await browser.close();
  return { firstRenderMs: rendered - start, ...pss };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serveDist();
const url = `http://127.0.0.1:${server.address().port}/index.html`;
const results = { host: [], chromium: [] };
for (let i = 0; i < runs; i += 1) {
  results.host.push(await measureHost());
  results.chromium.push(await measureChromium(url));
}
server.close();

const summary = (list) => ({
  firstRenderMs: median(list.map((r) => r.firstRenderMs)),
  pssMb: median(list.map((r) => r.kb)) / 1024,
  processes: median(list.map((r) => r.processes)),
});
const host = summary(results.host);
const chrome = summary(results.chromium);
console.log(`window bench (median of ${runs}; PSS ${settleMs / 1000} s after the first render, whole process tree)`);
console.log(`                      first render    PSS        processes`);
console.log(
  `  desktop host        ${host.firstRenderMs.toFixed(0).padStart(6)} ms   ${host.pssMb.toFixed(1).padStart(6)} MB   ${host.processes}`,
);
console.log(
  `  headless Chromium   ${chrome.firstRenderMs.toFixed(0).padStart(6)} ms   ${chrome.pssMb.toFixed(1).padStart(6)} MB   ${chrome.processes}`,
);
console.log(
  `  host / Chromium     ${(host.firstRenderMs / chrome.firstRenderMs).toFixed(2).padStart(6)}      ${(host.pssMb / chrome.pssMb).toFixed(2).padStart(6)}`,
);
