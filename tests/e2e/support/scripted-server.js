import http from 'node:http';

/**
 * A loopback HTTP server that answers each request with the next step of a
 * script and records when and how every request arrived. A step is
 * { status, headers, body } or 'drop' (the connection is cut without answer).
 */
export async function startScriptedServer(script) {
  const steps = [...script];
  const requests = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      requests.push({ at: performance.now(), method: req.method, url: req.url, headers: req.headers, body });
      const step = steps.shift() ?? { status: 500, body: 'script exhausted' };
      if (step === 'drop') {
        req.socket.destroy();
        return;
      }
      res.writeHead(step.status, { 'content-type': 'application/json', ...(step.headers ?? {}) });
      res.end(step.body ?? '');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
