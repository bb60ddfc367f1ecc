import { createServer } from 'vite';
import path from 'node:path';

const ROOT = path.resolve(import.meta.dirname, '../../..');

/**
 * Serves the web UI's source modules on a loopback port, so that a test can
 * import them into a real page and call them next to the running app.
 */
export async function startDevServer() {
  const server = await createServer({
    root: ROOT,
    configFile: path.join(ROOT, 'vite.config.js'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false, watch: null },
  });
  await server.listen();
  const { port } = server.httpServer.address();
  return { url: `http://127.0.0.1:${port}`, close: () => server.close() };
}

/**
 * Starts the dev server and a browser for the file's tests and stops both
 * after them; the returned object's fields are set once they run.
 */
export function useAppInBrowser(launchBrowser, { beforeAll, afterAll }) {
  const env = { server: null, browser: null };
  beforeAll(async () => {
    env.server = await startDevServer();
    env.browser = await launchBrowser();
  });
  afterAll(async () => {
    await env.browser?.close();
    await env.server?.close();
  });
  return env;
}
