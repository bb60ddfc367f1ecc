// Accounts and sessions through the real client: what it sends, and whether
// it understands every answer the way it understands the hosted service's.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import {
  PASSWORD,
  adminQuery,
  decodeClaims,
  newClient,
  outboxMessages,
  outliveReuseInterval,
  rawFetch,
  signedUpUser,
  uniqueEmail,
} from './support.js';

describe('sign-up', () => {
  it('signs the new user in at once, with a session the client stores', async () => {
    const client = newClient();
    const events = [];
    client.auth.onAuthStateChange((event) => events.push(event));
    const email = uniqueEmail('signup');

    const { data, error } = await client.auth.signUp({ email, password: PASSWORD });

    expect(error).toBeNull();
    expect(data.user).toMatchObject({ email, aud: 'authenticated', role: 'authenticated' });
    expect(data.user.id).toMatch(/^[0-9a-f-]{36}$/);
    const { session } = data;
    expect(session).toMatchObject({ token_type: 'bearer', expires_in: 3600 });
    expect(session.expires_at - Math.floor(Date.now() / 1000)).toBeGreaterThan(3500);
    expect(session.user.id).toBe(data.user.id);
    expect(decodeClaims(session.access_token)).toMatchObject({
      sub: data.user.id,
      role: 'authenticated',
      aud: 'authenticated',
      email,
      exp: session.expires_at,
    });
    expect(events).toContain('SIGNED_IN');
    expect((await client.auth.getSession()).data.session.access_token).toBe(session.access_token);
  });

  it('stores the address in lower case, and refuses it a second time in any case', async () => {
    const email = uniqueEmail('twice');
    const first = await newClient().auth.signUp({ email: email.toUpperCase(), password: PASSWORD });
    expect(first.data.user.email).toBe(email);

    const { data, error } = await newClient().auth.signUp({ email, password: PASSWORD });

    expect(data.session).toBeNull();
    expect(error).toMatchObject({
      name: 'AuthApiError',
      status: 422,
      code: 'user_already_exists',
      message: 'User already registered',
    });
  });

  it('refuses a short password as weak, with the reason the client reads', async () => {
    const { error } = await newClient().auth.signUp({ email: uniqueEmail('weak'), password: '12345' });

    expect(error).toMatchObject({ name: 'AuthWeakPasswordError', status: 422, code: 'weak_password' });
    expect(error.reasons).toEqual(['length']);
    expect(error.message).toBe('Password should be at least 6 characters.');
  });

  it.each([
    { name: 'a malformed address', body: { email: 'not-an-address', password: PASSWORD }, status: 400 },
    { name: 'no password', body: { email: 'nobody@example.com', password: '' }, status: 422 },
    {
      name: 'a password past bcrypt length',
      body: { email: 'long@example.com', password: 'x'.repeat(73) },
      status: 422,
    },
  ])('refuses $name with validation_failed and creates nobody', async ({ body, status }) => {
    const users = adminQuery('SELECT count(*) FROM auth.users');
    const { error } = await newClient().auth.signUp(body);

    expect(error).toMatchObject({ status, code: 'validation_failed' });
    expect(adminQuery('SELECT count(*) FROM auth.users')).toBe(users);
  });

  it('keeps only a bcrypt hash of the password', async () => {
    const { userId } = await signedUpUser('hash');
    const stored = adminQuery(`SELECT encrypted_password FROM auth.users WHERE id = '${userId}'`);

    expect(stored).toMatch(/^\$2a\$10\$/);
    expect(stored).not.toContain(PASSWORD);
  });
});

describe('password sign-in', () => {
  it('answers a session for the right password', async () => {
    const { email, userId } = await signedUpUser('login');
    const client = newClient();

    const { data, error } = await client.auth.signInWithPassword({ email, password: PASSWORD });

    expect(error).toBeNull();
    expect(data.user.id).toBe(userId);
    expect(data.session.refresh_token).toMatch(/^[A-Za-z0-9_-]{40,}$/);
    expect(data.user.last_sign_in_at).toMatch(/^\d{4}-\d\d-\d\dT/);
  });

  it.each([
    { name: 'a wrong password', password: 'wrong password' },
    { name: 'an unknown address', password: PASSWORD, email: 'nobody-here@example.com' },
  ])('refuses $name with invalid_credentials', async ({ password, email }) => {
    const user = await signedUpUser('wrong');
    const client = newClient();

    const { data, error } = await client.auth.signInWithPassword({ email: email ?? user.email, password });

    expect(data.session).toBeNull();
    expect(error).toMatchObject({
      name: 'AuthApiError',
      status: 400,
      code: 'invalid_credentials',
      message: 'Invalid login credentials',
    });
    expect((await client.auth.getSession()).data.session).toBeNull();
  });

  it('answers clients without the API version header in the older error shape', async () => {
    const response = await rawFetch('/auth/v1/token?grant_type=password', {
      method: 'POST',
      body: JSON.stringify({ email: 'nobody-here@example.com', password: 'x' }),
    });

    expect(response.status).toBe(400);
    expect(response.headers.get('x-supabase-api-version')).toBeNull();
    expect(await response.json()).toEqual({
      code: 400,
      error_code: 'invalid_credentials',
      msg: 'Invalid login credentials',
    });
  });
});

describe('sessions', () => {
  it('getUser answers the signed-in user', async () => {
    const { client, userId, email } = await signedUpUser('getuser');

    const { data, error } = await client.auth.getUser();

    expect(error).toBeNull();
    expect(data.user).toMatchObject({ id: userId, email, app_metadata: { provider: 'email' } });
  });

  it('getUser without a session sends nothing and reports the missing session', async () => {
    const { data, error } = await newClient().auth.getUser();

    expect(data.user).toBeNull();
    expect(error).toMatchObject({ name: 'AuthSessionMissingError', message: 'Auth session missing!' });
  });

  it('refresh rotates the refresh token: the new one works, the old one is spent', async () => {
    const { client, session, userId } = await signedUpUser('refresh');
    const events = [];
    client.auth.onAuthStateChange((event) => events.push(event));

    const { data, error } = await client.auth.refreshSession();

    expect(error).toBeNull();
    expect(data.session.user.id).toBe(userId);
    expect(data.session.refresh_token).not.toBe(session.refresh_token);
    expect(events).toContain('TOKEN_REFRESHED');
    expect((await client.auth.getUser()).data.user.id).toBe(userId);

    outliveReuseInterval(session.access_token);
    const replay = await newClient().auth.refreshSession({ refresh_token: session.refresh_token });
    expect(replay.error).toMatchObject({ status: 400, code: 'refresh_token_already_used' });
  });

  it('a refresh token replayed after the reuse interval ends the whole session', async () => {
    const { client, session } = await signedUpUser('replay');
    const rotated = await client.auth.refreshSession();
    outliveReuseInterval(session.access_token);
    await newClient().auth.refreshSession({ refresh_token: session.refresh_token });

    const { error } = await newClient().auth.refreshSession({
      refresh_token: rotated.data.session.refresh_token,
    });

    expect(error).toMatchObject({ status: 400, code: 'refresh_token_not_found' });
  });

  // Two tabs refreshing at once used to sign the user out: the second
  // exchange ended the session, and the first one's new token with it.
  it('two parallel refreshes with one token both get the session the first one issued', async () => {
    const { session, userId } = await signedUpUser('parallel');

    const answers = await Promise.all(
      [1, 2].map(() => newClient().auth.refreshSession({ refresh_token: session.refresh_token })),
    );

    expect(answers.map((answer) => answer.error)).toEqual([null, null]);
    const [first, second] = answers.map((answer) => answer.data.session);
    expect(second.refresh_token).toBe(first.refresh_token);
    expect(second.access_token).toBe(first.access_token);
    expect(first.refresh_token).not.toBe(session.refresh_token);
    const next = await newClient().auth.refreshSession({ refresh_token: first.refresh_token });
    expect(next.error).toBeNull();
    expect(next.data.user.id).toBe(userId);
  });

  it('sign-out revokes every session of the account', async () => {
    const { client, email, session } = await signedUpUser('logout');
    const other = newClient();
    const second = await other.auth.signInWithPassword({ email, password: PASSWORD });
    const events = [];
    client.auth.onAuthStateChange((event) => events.push(event));

    const { error } = await client.auth.signOut();

    expect(error).toBeNull();
    expect(events).toContain('SIGNED_OUT');
    expect((await client.auth.getSession()).data.session).toBeNull();
    for (const token of [session.refresh_token, second.data.session.refresh_token]) {
      const refreshed = await newClient().auth.refreshSession({ refresh_token: token });
      expect(refreshed.error).toMatchObject({ code: 'refresh_token_not_found' });
    }
    // The other device's access token is still signed, but its session is gone.
    const stale = await other.auth.getUser();
    expect(stale.error).toMatchObject({ name: 'AuthSessionMissingError' });
    expect((await other.auth.getSession()).data.session).toBeNull();
  });
});

describe('password recovery', () => {
  it('writes a recovery link to the outbox, which signs the user in when opened', async () => {
    const { email, userId } = await signedUpUser('recover');

    const { error } = await newClient().auth.resetPasswordForEmail(email);

    expect(error).toBeNull();
    const message = outboxMessages().find((entry) => entry.email === email);
    expect(message).toMatchObject({ type: 'recovery', user_id: userId });
    const opened = await fetch(message.link, { redirect: 'manual' });
    expect(opened.status).toBe(303);
    const fragment = new URLSearchParams(new URL(opened.headers.get('location')).hash.slice(1));
    expect(fragment.get('type')).toBe('recovery');
    expect(fragment.get('token_type')).toBe('bearer');
    expect(Number(fragment.get('expires_in'))).toBe(3600);

    const client = newClient();
    const restored = await client.auth.setSession({
      access_token: fragment.get('access_token'),
      refresh_token: fragment.get('refresh_token'),
    });
    expect(restored.error).toBeNull();
    expect(restored.data.user.id).toBe(userId);
  });

  it('answers an unknown address the same way and writes nothing', async () => {
    const before = outboxMessages().length;
    const { data, error } = await newClient().auth.resetPasswordForEmail(uniqueEmail('ghost'));

    expect(error).toBeNull();
    expect(data).toEqual({});
    expect(outboxMessages()).toHaveLength(before);
  });
});

describe('with e-mail confirmation turned on', () => {
  let server;

  beforeAll(async () => {
    server = await startExtraServer({ TALLYVANE_BACKEND_CONFIRM_EMAIL: '1' });
  });

  afterAll(() => server?.stop());

  it('signs up without a session, and sign-in waits for the confirmation', async () => {
    const client = newClient(server.url);
    const email = uniqueEmail('confirm');

    const { data, error } = await client.auth.signUp({ email, password: PASSWORD });

    expect(error).toBeNull();
    expect(data.session).toBeNull();
    expect(data.user).toMatchObject({ email });
    expect(data.user.email_confirmed_at).toBeUndefined();
    expect(data.user.confirmation_sent_at).toMatch(/^\d{4}-/);
    expect((await client.auth.getSession()).data.session).toBeNull();

    const signIn = await client.auth.signInWithPassword({ email, password: PASSWORD });
    expect(signIn.error).toMatchObject({ status: 400, code: 'email_not_confirmed' });
  });
});
