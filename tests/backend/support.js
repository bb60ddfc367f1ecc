// Shared helpers for the backend tests: a client per person, made exactly as
// the web UI makes its own (the library's defaults), plus direct looks at the
// database and the outbox that no API caller has.
import { createHmac, randomUUID } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync, existsSync } from 'node:fs';
import { createClient } from '@supabase/supabase-js';

function setting(name) {
  const value = process.env[name];
  if (!value) {
    throw new Error(`${name} is not set: run these tests through scripts/with-local-backend.sh`);
  }
  return value;
}

function publishableKeyFromConfig() {
  const file = new URL('../../config/.env', import.meta.url);
  const line = readFileSync(file, 'utf8')
    .split('\n')
    .find((text) => text.startsWith('VITE_BACKEND_PUBLISHABLE_KEY='));
  return line.slice('VITE_BACKEND_PUBLISHABLE_KEY='.length).trim();
}

export const BACKEND_URL = setting('TALLYVANE_BACKEND_URL');
export const PUBLISHABLE_KEY = process.env.VITE_BACKEND_PUBLISHABLE_KEY || publishableKeyFromConfig();

export function newClient(url = BACKEND_URL) {
  return createClient(url, PUBLISHABLE_KEY);
}

export function uniqueEmail(label) {
  return `${label}-${randomUUID()}@example.com`;
}

export const PASSWORD = 'correct horse 42';

// A person of `signedUpUser`, signed in on another server.
export async function signedInOn(url, person) {
  const client = newClient(url);
  const { error } = await client.auth.signInWithPassword({ email: person.email, password: PASSWORD });
  if (error) throw error;
  return { ...person, client };
}

// A signed-in person: their client, user id and session.
export async function signedUpUser(label) {
  const client = newClient();
  const email = uniqueEmail(label);
  const { data, error } = await client.auth.signUp({ email, password: PASSWORD });
  if (error) throw error;
  return { client, email, userId: data.user.id, session: data.session };
}

export function transactionRow(userId, overrides = {}) {
  return {
    user_id: userId,
    type: 'expense',
    amount: 12.5,
    category: 'Food',
    note: 'Corner shop | lunch',
    date: '2024-05-02',
    ...overrides,
  };
}

export const TRANSACTION_COLUMNS = 'id, user_id, type, amount, category, note, date, created_at';

// The web UI's ledger read.
export function readLedger(client, userId) {
  return client
    .from('transactions')
    .select(TRANSACTION_COLUMNS)
    .eq('user_id', userId)
    .order('date', { ascending: true })
    .order('id', { ascending: true });
}

export function analyticsEvent(overrides = {}) {
  return {
    user_id: null,
    device_id: 'device-1',
    session_id: randomUUID(),
    event_name: 'app_open',
    tab_name: null,
    app_platform: 'web',
    is_mobile: false,
    viewport_width: 1280,
    viewport_height: 800,
    metadata: { auth_state: 'anonymous', path: '/' },
    ...overrides,
  };
}

// SQL as the database superuser, for checks that the API must not allow
// (on the test database, or the one `conninfo` names).
export function adminQuery(sql, conninfo = setting('TALLYVANE_BACKEND_ADMIN_DB')) {
  return execFileSync(
    setting('TALLYVANE_BACKEND_PSQL'),
    ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', conninfo, '-c', sql],
    { encoding: 'utf8' },
  ).trim();
}

// The control script (scripts/local-backend.sh), without blocking the event
// loop the client runs on.
export function control(command) {
  return new Promise((resolve, reject) => {
    const child = spawn('bash', [setting('TALLYVANE_BACKEND_CONTROL'), command], { stdio: 'ignore' });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve() : reject(new Error(`${command} ended with ${code}`))));
  });
}

// A session of the database superuser, fed a statement at a time: step()
// resolves with the session's process id once its statement has run, so
// that a later step can wait for a lock that a request holds. end() rolls
// back what is open and closes the session.
export function adminSession() {
  const psql = spawn(
    setting('TALLYVANE_BACKEND_PSQL'),
    ['-X', '-q', '-At', '-v', 'ON_ERROR_STOP=1', '-d', setting('TALLYVANE_BACKEND_ADMIN_DB')],
    { stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const closed = new Promise((resolve) => psql.once('close', resolve));
  const pending = new Map();
  let said = '';
  let steps = 0;
  psql.stdout.on('data', (chunk) => {
    said += chunk;
    for (const [, number, pid] of said.matchAll(/^step (\d+) (\d+)$/gm)) {
      pending.get(Number(number))?.resolve(Number(pid));
      pending.delete(Number(number));
    }
  });
  psql.once('close', () => {
    for (const { reject } of pending.values()) reject(new Error(`psql ended before its step: ${said}`));
  });
  return {
    step(statement) {
      steps += 1;
      const number = steps;
      const done = new Promise((resolve, reject) => pending.set(number, { resolve, reject }));
      psql.stdin.write(`${statement};\nSELECT 'step ${number} ' || pg_backend_pid();\n`);
      return done;
    },
    end() {
      if (!psql.stdin.writableEnded) psql.stdin.end('ROLLBACK;\n');
      return closed;
    },
  };
}

// Runs `statement` in a transaction of the database superuser and holds the
// locks it takes until release(); `holder` is the process id of that session.
export async function holdLocks(statement) {
  const session = adminSession();
  const holder = await session.step(`BEGIN;\n${statement}`);
  return { holder, release: session.end };
}

// The process ids of the database sessions named `name` (their
// application_name), oldest first.
export function poolSessions(name) {
  return adminQuery(`SELECT pid FROM pg_stat_activity WHERE application_name = '${name}' ORDER BY pid`)
    .split('\n')
    .filter(Boolean)
    .map(Number);
}

// The fields of /proc/<pid>/stat after the command's name: state, parent, …
export function procStat(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return undefined; // gone
  }
}

// The process that started `pid`: for a database session, the postmaster.
export const parentOf = (pid) => Number(procStat(pid)[1]);

export const childrenOf = (parent) =>
  readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => procStat(pid)?.[1] === String(parent));

// A database process may end on its own at any time (an autovacuum worker, say).
export const signal = (pid, name) => {
  try {
    process.kill(pid, name);
  } catch (error) {
    if (error.code !== 'ESRCH') throw error;
  }
};

// Stops the postmaster, first so that it starts no process meanwhile, then
// every process it started; returns them, for a SIGCONT each.
export function stopDatabase(postmaster) {
  signal(postmaster, 'SIGSTOP');
  const stopped = [postmaster, ...childrenOf(postmaster)];
  for (const pid of stopped.slice(1)) signal(pid, 'SIGSTOP');
  return stopped;
}

// How many database sessions wait for a lock that the session `holder` has.
export function waitingFor(holder) {
  return Number(
    adminQuery(`SELECT count(*) FROM pg_stat_activity WHERE ${Number(holder)} = ANY (pg_blocking_pids(pid))`),
  );
}

// Writes `rows` ledger rows of `userId` in the database at once, in
// category "Bulk", each with a note of `noteLength` characters (at least
// 10): `character` repeated, then the row's number. As JSON about 190 bytes
// a row beside the note.
export function bulkLedger(userId, rows, noteLength, character = 'n') {
  adminQuery(
    `INSERT INTO public.transactions (user_id, type, amount, category, note, date)
     SELECT '${userId}', 'expense', 1 + i % 100, 'Bulk',
            repeat(chr(${character.codePointAt(0)}), ${Number(noteLength) - 10}) || lpad(i::text, 10, '0'),
            date '2024-01-01' + i % 365
       FROM generate_series(1, ${Number(rows)}) AS i`,
  );
}

// Waits for a definite state, polling; fails after `timeoutMs` (a fault bound, not a figure).
export async function until(condition, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > end) throw new Error(`not within ${timeoutMs} ms: ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A fingerprint of every table the API reaches, to show a request changed nothing.
export function tableSnapshot() {
  return adminQuery(
    `SELECT
       (SELECT md5(coalesce(string_agg(t::text, ',' ORDER BY id), '')) FROM public.transactions t),
       (SELECT md5(coalesce(string_agg(p::text, ',' ORDER BY id), '')) FROM public.profiles p),
       (SELECT count(*) FROM public.app_analytics_events),
       (SELECT count(*) FROM auth.users),
       (SELECT string_agg(table_name, ',' ORDER BY table_name) FROM information_schema.tables
         WHERE table_schema IN ('public', 'auth'))`,
  );
}

// Moves the exchanges of a session's spent refresh tokens an hour back,
// past the interval in which a spent token still answers its successor.
export function outliveReuseInterval(accessToken) {
  const { session_id: sessionId } = decodeClaims(accessToken);
  adminQuery(
    `UPDATE auth.refresh_tokens SET updated_at = updated_at - interval '1 hour'
      WHERE session_id = '${sessionId}' AND revoked`,
  );
}

// Every line of the outbox at `path`, parsed: a line that is not whole JSON fails here.
export function outboxMessages(path = setting('TALLYVANE_BACKEND_OUTBOX')) {
  if (!existsSync(path)) return [];
  return readFileSync(path, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => JSON.parse(line));
}

function base64url(text) {
  return Buffer.from(text).toString('base64url');
}

// An HS256 token with any claims, signed with any secret.
export function signToken(claims, secret) {
  const input = `${base64url(JSON.stringify({ alg: 'HS256', typ: 'JWT' }))}.${base64url(JSON.stringify(claims))}`;
  return `${input}.${createHmac('sha256', secret).update(input).digest('base64url')}`;
}

export function serverSecret() {
  return readFileSync(setting('TALLYVANE_BACKEND_JWT_SECRET_FILE'), 'utf8').trim();
}

export function decodeClaims(token) {
  return JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString('utf8'));
}

// A plain request with the project key, for what the client library does not send.
export function rawFetch(path, { headers = {}, ...init } = {}) {
  return fetch(`${BACKEND_URL}${path}`, {
    ...init,
    headers: { apikey: PUBLISHABLE_KEY, ...headers },
  });
}

// A plain request as a signed-in person (from signedUpUser), with a JSON body type.
export function fetchAs(person, path, { headers = {}, ...init } = {}) {
  return rawFetch(path, {
    ...init,
    headers: {
      Authorization: `Bearer ${person.session.access_token}`,
      'Content-Type': 'application/json',
      ...headers,
    },
  });
}
