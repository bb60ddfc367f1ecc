// A sign-out that met a refresh of the same session could deadlock with it:
// the refresh locked its token and then its session, the sign-out's delete
// the session and then, through the cascade, its tokens. The sign-out was
// answered 503, the session stayed, and the token that the refresh had
// issued still renewed.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PASSWORD,
  PUBLISHABLE_KEY,
  adminQuery,
  adminSession,
  decodeClaims,
  holdLocks,
  uniqueEmail,
  until,
} from './support.js';

// The name of this file's server's database sessions, to count their lock waits.
const APPLICATION = 'sign-out-race';
// Requests of one caller that the server below runs at once: a quarter of its workers.
const AT_ONCE = 16;
let server;

beforeAll(async () => {
  server = await startExtraServer({
    TALLYVANE_BACKEND_DB: process.env.TALLYVANE_BACKEND_DB.replace(
      /application_name=\S+/,
      `application_name=${APPLICATION}`,
    ),
    TALLYVANE_BACKEND_DB_POOL: String(4 * AT_ONCE),
    TALLYVANE_BACKEND_THREADS: String(4 * AT_ONCE),
  });
});

afterAll(() => server?.stop());

async function post(path, { token, body = {} } = {}) {
  const response = await fetch(`${server.url}${path}`, {
    method: 'POST',
    headers: {
      apikey: PUBLISHABLE_KEY,
      'Content-Type': 'application/json',
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: JSON.stringify(body),
  });
  const text = await response.text();
  const answer = text ? JSON.parse(text) : {};
  return { status: response.status, code: answer.error_code, session: answer };
}

const refresh = (refreshToken) =>
  post('/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: refreshToken } });
const signOut = (session, scope) => post(`/auth/v1/logout?scope=${scope}`, { token: session.access_token });

// An account with `count` sessions, signed in one after another: sign-ins
// of one address at once would count against its limit.
async function accountWithSessions(label, count) {
  const email = uniqueEmail(label);
  const signedUp = await post('/auth/v1/signup', { body: { email, password: PASSWORD } });
  const sessions = [signedUp.session];
  while (sessions.length < count) {
    const signedIn = await post('/auth/v1/token?grant_type=password', { body: { email, password: PASSWORD } });
    expect(signedIn.status).toBe(200);
    sessions.push(signedIn.session);
  }
  return { userId: signedUp.session.user.id, sessions };
}

// How many of this server's database sessions wait for a lock.
const lockWaits = () =>
  Number(
    adminQuery(
      `SELECT count(*) FROM pg_stat_activity WHERE application_name = '${APPLICATION}' AND wait_event_type = 'Lock'`,
    ),
  );

const RACES = [
  // Each session of one account refreshed and signed out at once.
  { scope: 'local', accounts: 1, sessions: AT_ONCE, signingOut: (sessions) => sessions },
  // Every session of each account refreshed while one of them signs all out.
  { scope: 'global', accounts: 4, sessions: AT_ONCE / 4, signingOut: (sessions) => [sessions[0]] },
];

// Lined up: the refreshes are kept from writing by a table lock, once they
// have taken the locks they take first, and the sign-outs come while they
// wait, which lines every pair up as the deadlock needed. At once: both
// sent together, in whatever order the server takes them.
const ORDERS = [
  { order: 'lined up', linedUp: true },
  { order: 'at once', linedUp: false },
];

describe('a sign-out beside refreshes of its sessions', () => {
  it.each(RACES.flatMap((race) => ORDERS.map((order) => ({ ...race, ...order }))))(
    '$scope, $order: every sign-out 204, no session left, no token of the race renews',
    async ({ scope, accounts, sessions, signingOut, linedUp }) => {
      const people = await Promise.all(
        Array.from({ length: accounts }, (_, i) => accountWithSessions(`race-${scope}-${i}`, sessions)),
      );
      const all = people.flatMap((person) => person.sessions);
      const leaving = people.flatMap((person) => signingOut(person.sessions));

      const lock = linedUp ? await holdLocks('LOCK TABLE auth.refresh_tokens IN SHARE MODE') : undefined;
      let refreshes;
      let signOuts;
      try {
        refreshes = Promise.all(all.map((session) => refresh(session.refresh_token)));
        if (lock) await until(() => lockWaits() === all.length, 15000, 'every refresh waits');
        signOuts = Promise.all(leaving.map((session) => signOut(session, scope)));
        if (lock) await until(() => lockWaits() === all.length + leaving.length, 15000, 'every sign-out waits');
      } finally {
        await lock?.release();
      }
      const refreshed = await refreshes;
      const signedOut = await signOuts;

      const issued = refreshed.filter(({ status }) => status === 200).map(({ session }) => session.refresh_token);
      const tokens = [...issued, ...all.map((session) => session.refresh_token)];
      const renewals = await Promise.all(tokens.map(refresh));
      const users = people.map(({ userId }) => `'${userId}'`).join(', ');
      expect({
        signOuts: signedOut.map(({ status }) => status),
        // A refresh that lost the race finds no token: the session ended.
        refreshes: refreshed.filter(({ status, code }) => status !== 200 && code !== 'refresh_token_not_found'),
        // Lined up, every refresh ran before its sign-out took the session.
        issued: issued.length,
        sessionsLeft: adminQuery(`SELECT count(*) FROM auth.sessions WHERE user_id IN (${users})`),
        tokensLeft: adminQuery(`SELECT count(*) FROM auth.refresh_tokens WHERE user_id IN (${users})`),
        renewals: renewals.map(({ status, code }) => `${status} ${code}`),
      }).toEqual({
        signOuts: leaving.map(() => 204),
        refreshes: [],
        issued: linedUp ? all.length : issued.length,
        sessionsLeft: '0',
        tokensLeft: '0',
        renewals: tokens.map(() => '400 refresh_token_not_found'),
      });
    },
    60000,
  );
});

const sessionOf = (session) => decodeClaims(session.access_token).session_id;

// Only a transaction of someone else's can still close a circle with a
// request: here one that takes a session's rows in the other order. The
// database aborts the request to break it, and the request, run again once
// the other has ended, is answered as usual rather than 503.
const OUTSIDE_ORDERS = [
  {
    what: 'a sign-out',
    // The sign-out locks the session, then its token through the cascade.
    holdsFirst: ({ session }) =>
      `SELECT FROM auth.refresh_tokens WHERE session_id = '${sessionOf(session)}' FOR UPDATE`,
    send: ({ session }) => signOut(session, 'local'),
    answer: 204,
  },
  {
    what: 'a refresh',
    // The refresh locks the session, then the user's row with the new token.
    holdsFirst: ({ userId }) => `SELECT FROM auth.users WHERE id = '${userId}' FOR UPDATE`,
    send: ({ session }) => refresh(session.refresh_token),
    answer: 200,
  },
];

describe('a deadlock with a transaction outside the server', () => {
  it.each(OUTSIDE_ORDERS)(
    '$what is run again once the database breaks the circle, and answered $answer',
    async ({ holdsFirst, send, answer }) => {
      const { userId, sessions } = await accountWithSessions('outside-order', 1);
      const person = { userId, session: sessions[0] };
      const { session } = person;
      // Keeps the request from going on past the session's lock.
      const table = await holdLocks('LOCK TABLE auth.refresh_tokens IN SHARE MODE');
      const outside = adminSession();
      let answered;
      try {
        const pid = await outside.step(`BEGIN; SET LOCAL deadlock_timeout = '1min';\n${holdsFirst(person)}`);
        answered = send(person);
        await until(() => lockWaits() === 1, 15000, 'the request waits for the table lock');
        // Waits for the request, before the request comes to wait for it.
        const tookSession = outside.step(`SELECT FROM auth.sessions WHERE id = '${sessionOf(session)}' FOR UPDATE`);
        await until(
          () => adminQuery(`SELECT cardinality(pg_blocking_pids(${pid}))`) !== '0',
          15000,
          'the outside transaction waits for the request',
        );
        await table.release();
        // The database aborts the request, the later of the two to wait.
        await tookSession;
      } finally {
        await table.release();
        await outside.end();
      }
      expect((await answered).status).toBe(answer);
    },
    30000,
  );
});
