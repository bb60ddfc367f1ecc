// While the database was down, every auth endpoint answered 500. The client
// takes a 500 on refresh as a final refusal and removes the session, so the
// user was signed out after the database came back. A 503 it retries.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, control, decodeClaims, newClient, rawFetch, signedUpUser, uniqueEmail } from './support.js';

// The status the client saw, from the error it returned.
const clientStatus = async (call) => (await call()).error?.status;

describe('while the database is stopped', () => {
  let person;

  beforeAll(async () => {
    person = await signedUpUser('outage');
    await control('crash');
  });

  afterAll(() => control('start'));

  it.each([
    {
      name: 'sign-up',
      call: () => clientStatus(() => newClient().auth.signUp({ email: uniqueEmail('outage-new'), password: PASSWORD })),
    },
    {
      name: 'password sign-in',
      call: () => clientStatus(() => newClient().auth.signInWithPassword({ email: person.email, password: PASSWORD })),
    },
    { name: 'recovery', call: () => clientStatus(() => newClient().auth.resetPasswordForEmail(person.email)) },
    { name: 'the user lookup', call: () => clientStatus(() => person.client.auth.getUser()) },
    { name: 'sign-out', call: () => clientStatus(() => person.client.auth.signOut()) },
    {
      name: 'the recovery link',
      call: async () => (await rawFetch('/auth/v1/verify?type=recovery&token=x', { redirect: 'manual' })).status,
    },
    {
      // The client's own refresh retries for half a minute; the test after this table shows it.
      name: 'the refresh grant',
      call: async () =>
        (
          await rawFetch('/auth/v1/token?grant_type=refresh_token', {
            method: 'POST',
            headers: { 'Content-Type': 'application/json' },
            body: JSON.stringify({ refresh_token: person.session.refresh_token }),
          })
        ).status,
    },
  ])('$name answers 503', async ({ call }) => {
    expect(await call()).toBe(503);
  });

  it('the client keeps its session through the outage, and the same session refreshes afterwards', async () => {
    const events = [];
    person.client.auth.onAuthStateChange((event) => events.push(event));

    const during = await person.client.auth.refreshSession();
    expect(during.error).toMatchObject({ name: 'AuthRetryableFetchError', status: 503 });
    const kept = (await person.client.auth.getSession()).data.session;
    expect(kept.refresh_token).toBe(person.session.refresh_token);

    await control('start');
    const after = await person.client.auth.refreshSession();

    expect(after.error).toBeNull();
    expect(decodeClaims(after.data.session.access_token).session_id).toBe(
      decodeClaims(person.session.access_token).session_id,
    );
    expect(events).toContain('TOKEN_REFRESHED');
    expect(events).not.toContain('SIGNED_OUT');
    expect((await person.client.auth.getUser()).data.user.id).toBe(person.userId);
  }, 90000);
});
