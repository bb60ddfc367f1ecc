// A stand-in for the public content-delivery network on a machine without
// internet: it serves the OCR packages' files from node_modules under the
// network's own npm paths, so that the web UI fetches the same bytes (and so
// checks the same digests) as it would online.
//
//   node scripts/ocr-mirror.mjs [BASE_URL]      serve until stopped
//   node scripts/ocr-mirror.mjs --address [BASE_URL]   print "HOST PORT" and exit
//
// BASE_URL defaults to VITE_OCR_CDN_BASE, else the value in config/.env; it
// must be plain http on a loopback host.
import http from 'node:http';
import { readFileSync, createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import path from 'node:path';

const ROOT = path.resolve(import.meta.dirname, '..');
const NODE_MODULES = path.join(ROOT, 'node_modules');

// The packages the OCR engine fetches at run time.
const PACKAGES = ['tesseract.js', 'tesseract.js-core', '@tesseract.js-data/eng'];

const CONTENT_TYPES = {
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.gz': 'application/gzip',
  '.json': 'application/json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.md': 'text/markdown; charset=utf-8',
  '.txt': 'text/plain; charset=utf-8',
  '.ts': 'text/plain; charset=utf-8',
};

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

/** The OCR network base the UI is built with: the environment's, else config/.env's. */
export function configuredBase() {
  if (process.env.VITE_OCR_CDN_BASE) return process.env.VITE_OCR_CDN_BASE;
  const env = readFileSync(path.join(ROOT, 'config/.env'), 'utf8');
  const line = env.split('\n').findLast((l) => l.startsWith('VITE_OCR_CDN_BASE='));
  if (!line) throw new Error('VITE_OCR_CDN_BASE is set neither in the environment nor in config/.env');
  return line.slice('VITE_OCR_CDN_BASE='.length).trim();
}

/** The loopback address to listen on, or an error saying why there is none. */
export function mirrorAddress(base) {
  let url;
  try {
    url = new URL(base);
  } catch {
    throw new Error(`${base} is not a URL`);
  }
  if (url.protocol !== 'http:' || !LOOPBACK_HOSTS.has(url.hostname)) {
    throw new Error(`${base} is not a plain http address on this machine, so no local mirror serves it`);
  }
  if (url.pathname !== '/' || url.search || url.hash) {
    throw new Error(`${base} must be a bare origin without a path`);
  }
  const host = url.hostname === '[::1]' ? '::1' : url.hostname;
  return { host, port: Number(url.port || 80) };
}

function loadPackages() {
  return PACKAGES.map((name) => {
    const dir = path.join(NODE_MODULES, name);
    const { version } = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
    return { name, dir, version };
  });
}

/**
 * Maps a request path to a file of one of the packages, or null. The forms
 * are /npm/NAME/FILE, /npm/NAME@VERSION/FILE and /npm/NAME@vVERSION/FILE; a
 * version other than the installed one is not served.
 */
export function resolveMirrorPath(packages, urlPath) {
  const raw = urlPath.split('/');
  if (raw[0] !== '' || raw[1] !== 'npm') return null;
  let segments;
  try {
    segments = raw.slice(2).map(decodeURIComponent);
  } catch {
    return null;
  }
  if (segments.some((s) => s === '' || s === '.' || s === '..' || /[\\/\0]/.test(s))) return null;
  const nameLength = segments[0]?.startsWith('@') ? 2 : 1;
  if (segments.length <= nameLength) return null;
  const spec = segments.slice(0, nameLength).join('/');
  const at = spec.indexOf('@', 1);
  const name = at === -1 ? spec : spec.slice(0, at);
  const version = at === -1 ? null : spec.slice(at + 1);
  const pkg = packages.find((p) => p.name === name);
  if (!pkg || (version !== null && version !== pkg.version && version !== `v${pkg.version}`)) return null;
  const file = path.resolve(pkg.dir, ...segments.slice(nameLength));
  return file.startsWith(pkg.dir + path.sep) ? file : null;
}

function createMirror(packages) {
  return http.createServer(async (req, res) => {
    // The page origin is the desktop view's own scheme, so every answer,
    // errors included, must be readable cross-origin.
    res.setHeader('Access-Control-Allow-Origin', '*');
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        'Access-Control-Allow-Methods': 'GET, HEAD, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? '*',
        'Access-Control-Max-Age': '600',
      });
      res.end();
      return;
    }
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD, OPTIONS', 'Content-Type': 'text/plain' }).end('method not allowed\n');
      return;
    }
    const file = resolveMirrorPath(packages, new URL(req.url, 'http://mirror').pathname);
    const info = file && (await stat(file).catch(() => null));
    if (!info?.isFile()) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    res.writeHead(200, {
      'Content-Type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': info.size,
    });
    if (req.method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(file)
      .on('error', () => res.destroy())
      .pipe(res);
  });
}

function main(args) {
  const printOnly = args[0] === '--address';
  const base = (printOnly ? args[1] : args[0]) ?? configuredBase();
  let address;
  try {
    address = mirrorAddress(base);
  } catch (error) {
    console.error(`ocr-mirror: ${error.message}`);
    process.exit(3);
  }
  if (printOnly) {
    console.log(`${address.host} ${address.port}`);
    return;
  }
  const server = createMirror(loadPackages());
  server.on('error', (error) => {
    console.error(`ocr-mirror: ${error.message}`);
    process.exit(1);
  });
  server.listen(address.port, address.host, () => {
    console.log(`ocr-mirror: serving ${PACKAGES.join(', ')} on ${base}`);
  });
  const stop = () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  };
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}

if (process.argv[1] && path.resolve(process.argv[1]) === import.meta.filename) main(process.argv.slice(2));
