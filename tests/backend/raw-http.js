// HTTP on a bare socket, for what no client library sends: header values
// with NUL bytes, bodies that never end, heads that arrive a byte at a time,
// connections that say nothing.
import net from 'node:net';
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { BACKEND_URL, PUBLISHABLE_KEY } from './support.js';

export function backendAddress(url = BACKEND_URL) {
  const { hostname, port } = new URL(url);
  return { host: hostname, port: Number(port) };
}

export function connect(url = BACKEND_URL) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(backendAddress(url));
    socket.once('connect', () => resolve(socket));
    socket.once('error', reject);
  });
}

// Many connections at once, opened a batch at a time so the listen queue keeps up.
export async function connectMany(count, url = BACKEND_URL) {
  const sockets = [];
  for (let start = 0; start < count; start += 250) {
    const batch = Array.from({ length: Math.min(250, count - start) }, () => connect(url));
    sockets.push(...(await Promise.all(batch)));
  }
  for (const socket of sockets) {
    socket.on('error', () => {});
    // Flowing, so that the server's close is seen even on a socket nobody reads.
    socket.resume();
  }
  return sockets;
}

// The first answer on `socket`: resolves once its head and Content-Length
// body are in, or when the server closes; rejects after `timeoutMs`.
export function readAnswer(socket, timeoutMs = 10000) {
  return new Promise((resolve, reject) => {
    let received = Buffer.alloc(0);
    const finish = (answer) => {
      clearTimeout(timer);
      socket.off('data', onData);
      socket.off('close', onClose);
      resolve(answer);
    };
    const parse = (closed) => {
      const text = received.toString('latin1');
      const end = text.indexOf('\r\n\r\n');
      if (end < 0) return closed ? finish({ status: 0, headers: {}, body: '', closed }) : undefined;
      const [statusLine, ...lines] = text.slice(0, end).split('\r\n');
      const headers = Object.fromEntries(
        lines.map((line) => [line.slice(0, line.indexOf(':')).toLowerCase(), line.slice(line.indexOf(':') + 1).trim()]),
      );
      const status = Number(statusLine.split(' ')[1]);
      if (status === 100) {
        received = received.subarray(end + 4);
        return parse(closed);
      }
      const length = Number(headers['content-length'] ?? 0);
      const body = received.subarray(end + 4);
      if (body.length >= length || closed) {
        return finish({ status, headers, body: body.subarray(0, length).toString('utf8'), closed });
      }
      return undefined;
    };
    const onData = (chunk) => {
      received = Buffer.concat([received, chunk]);
      parse(false);
    };
    const onClose = () => parse(true);
    const timer = setTimeout(() => {
      socket.off('data', onData);
      socket.off('close', onClose);
      reject(new Error(`no answer within ${timeoutMs} ms`));
    }, timeoutMs);
    socket.on('data', onData);
    socket.on('close', onClose);
  });
}

// One request on a fresh connection; the connection is closed afterwards.
export async function rawRequest(text, { url = BACKEND_URL, timeoutMs } = {}) {
  const socket = await connect(url);
  socket.on('error', () => {});
  try {
    const answer = readAnswer(socket, timeoutMs);
    socket.write(text);
    return await answer;
  } finally {
    socket.destroy();
  }
}

export function requestHead(method, path, headers = {}) {
  const lines = Object.entries({ Host: 'localhost', apikey: PUBLISHABLE_KEY, ...headers })
    .filter(([, value]) => value !== undefined)
    .map(([name, value]) => `${name}: ${value}\r\n`);
  return `${method} ${path} HTTP/1.1\r\n${lines.join('')}\r\n`;
}

// Sends `head`, then body bytes from `nextChunk` until the server answers,
// `limit` bytes are out, or the server stops taking them. Resolves with the
// answer and the body bytes the socket accepted.
export async function sendUntilAnswered(head, nextChunk, limit) {
  const socket = await connect();
  let written = 0;
  let failed = false;
  socket.on('error', () => {
    failed = true;
  });
  const answer = readAnswer(socket, 30000);
  let answered = false;
  answer.then(
    () => {
      answered = true;
    },
    () => {},
  );
  socket.write(head);
  while (!answered && !failed && written < limit) {
    const chunk = nextChunk();
    written += chunk.length;
    if (!socket.write(chunk)) {
      await new Promise((resolve) => {
        const done = () => {
          socket.off('drain', done);
          socket.off('close', done);
          resolve();
        };
        socket.on('drain', done);
        socket.on('close', done);
        answer.then(done, done);
      });
    }
  }
  try {
    return { answer: await answer, written };
  } finally {
    socket.destroy();
  }
}

// A second server process against the same database, with settings of its
// own, on a free port the system picks (a fixed one may be taken by some
// connection's local end). stop() sends SIGTERM and resolves with the exit
// code once it has ended; log() is what it has written to stderr so far.
export function startExtraServer(env) {
  const binary = fileURLToPath(new URL('../../build/backend/tallyvane-backend', import.meta.url));
  const server = spawn(binary, [], {
    env: { ...process.env, TALLYVANE_BACKEND_PORT: '0', TALLYVANE_BACKEND_PUBLISHABLE_KEY: PUBLISHABLE_KEY, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  // 'close' comes after the last of stderr has been read.
  const exited = new Promise((resolve) => server.once('close', (code) => resolve(code)));
  return new Promise((resolve, reject) => {
    let said = '';
    const timer = setTimeout(() => {
      server.kill('SIGTERM');
      reject(new Error(`the extra server did not start: ${said}`));
    }, 10000);
    let started = false;
    let stopping = false;
    server.stderr.on('data', (chunk) => {
      said += chunk;
      // Only a whole line: a pipe can hand it over in pieces.
      const listening = said.match(/listening on (http:\/\/\S+) .*\n/);
      if (started || !listening) return;
      started = true;
      clearTimeout(timer);
      resolve({
        url: listening[1],
        pid: server.pid,
        log: () => said,
        stop: () => {
          stopping = true;
          server.kill('SIGTERM');
          return exited;
        },
      });
    });
    // An end nobody asked for shows up in a test only as refused
    // connections; its own last words say why.
    server.once('close', (code, signal) => {
      const ended = new Error(`the extra server ended (${code ?? signal}): ${said}`);
      if (!started) reject(ended);
      else if (!stopping) console.error(ended.message);
    });
  });
}
