// Abuse that the hosted service bounds: 300 recovery requests for one
// address in 2 s wrote 300 mails, each with a live session; passwords could
// be guessed without limit; a password past the 72 bytes the hash reads
// signed in with any tail; addresses were lower-cased in ASCII only.
import { execFileSync } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import {
  BACKEND_URL,
  PASSWORD,
  adminQuery,
  newClient,
  outboxMessages,
  readLedger,
  signedUpUser,
  uniqueEmail,
} from './support.js';

// Ends the counting window of an address now, as the clock would.
function endWindow(kind, email) {
  adminQuery(
    `UPDATE auth.rate_limits SET window_ends_at = now() - interval '1 second' WHERE kind = '${kind}' AND email = '${email}'`,
  );
}

// What the control script does at every start over an existing database.
const rerunBootstrap = () =>
  execFileSync(
    process.env.TALLYVANE_BACKEND_PSQL,
    [
      '-X',
      '-q',
      '-v',
      'ON_ERROR_STOP=1',
      '-d',
      process.env.TALLYVANE_BACKEND_ADMIN_DB,
      '-f',
      fileURLToPath(new URL('../../backend/bootstrap.sql', import.meta.url)),
    ],
    { stdio: 'ignore' },
  );

// An account stored as an earlier server stored it, with `password`.
function storedAccount(email, password = PASSWORD) {
  return adminQuery(
    `INSERT INTO auth.users (email, encrypted_password, email_confirmed_at)
       VALUES ('${email}', extensions.crypt('${password}', extensions.gen_salt('bf', 4)), now()) RETURNING id`,
  );
}

const recoveryMails = (email) => outboxMessages().filter((message) => message.email === email);

// A recovery link opened as a browser opens a link from a mail: no API key, redirects not followed here.
const open = (link) => fetch(link, { redirect: 'manual' });
const fragmentOf = (response) => new URLSearchParams(new URL(response.headers.get('location')).hash.slice(1));

describe('recovery mails', () => {
  it.each([
    { name: 'an address with an account', address: async () => (await signedUpUser('flood')).email, mails: 1 },
    { name: 'an address without one', address: async () => uniqueEmail('flood-ghost'), mails: 0 },
  ])('go to $name at most once a minute: the rest get 429, the same way', async ({ address, mails }) => {
    const email = await address();

    const answers = await Promise.all(Array.from({ length: 20 }, () => newClient().auth.resetPasswordForEmail(email)));

    const refused = answers.filter(({ error }) => error);
    expect(answers.length - refused.length).toBe(1);
    for (const { error } of refused) {
      expect(error).toMatchObject({ name: 'AuthApiError', status: 429, code: 'over_email_send_rate_limit' });
      expect(error.message).toMatch(/^For security purposes, you can only request this after \d+ seconds\.$/);
    }
    expect(recoveryMails(email)).toHaveLength(mails);

    endWindow('recovery', email);
    expect((await newClient().auth.resetPasswordForEmail(email)).error).toBeNull();
    expect(recoveryMails(email)).toHaveLength(mails * 2);
  });
});

describe('the recovery link', () => {
  async function recoveryLink(label) {
    const person = await signedUpUser(label);
    const { error } = await newClient().auth.resetPasswordForEmail(person.email);
    if (error) throw error;
    const [message] = recoveryMails(person.email);
    return { person, message, link: new URL(message.link) };
  }

  it('holds a one-time token, stored only as its digest, not a session', async () => {
    const { person, message, link } = await recoveryLink('mail');

    expect(Object.keys(message).sort()).toEqual(['email', 'link', 'sent_at', 'type', 'user_id']);
    expect(link.pathname).toBe('/auth/v1/verify');
    expect(link.searchParams.get('type')).toBe('recovery');
    const token = link.searchParams.get('token');
    expect(token).toMatch(/^[A-Za-z0-9_-]{40,}$/);
    const stored = adminQuery(`SELECT recovery_token_hash FROM auth.users WHERE id = '${person.userId}'`);
    expect(stored).toBe(createHash('sha256').update(token).digest('hex'));
    expect(adminQuery(`SELECT count(*) FROM auth.sessions WHERE user_id = '${person.userId}'`)).toBe('1');
  });

  it('becomes a session for the site when opened, once', async () => {
    const { person, link } = await recoveryLink('open');

    const first = await open(link);
    expect(first.status).toBe(303);
    const location = new URL(first.headers.get('location'));
    expect(`${location.origin}${location.pathname}`).toBe(link.searchParams.get('redirect_to'));
    const fragment = fragmentOf(first);
    expect(fragment.get('type')).toBe('recovery');
    const client = newClient();
    const restored = await client.auth.setSession({
      access_token: fragment.get('access_token'),
      refresh_token: fragment.get('refresh_token'),
    });
    expect(restored.error).toBeNull();
    expect(restored.data.user.id).toBe(person.userId);

    const again = await open(link);
    expect(again.status).toBe(303);
    expect(Object.fromEntries(fragmentOf(again))).toEqual({
      error: 'access_denied',
      error_code: 'otp_expired',
      error_description: 'Email link is invalid or has expired',
    });
  });

  it('answers a session for its token through verifyOtp, once', async () => {
    const { person, link } = await recoveryLink('verify');
    const verify = () => newClient().auth.verifyOtp({ type: 'recovery', token_hash: link.searchParams.get('token') });

    const first = await verify();
    expect(first.error).toBeNull();
    expect(first.data.user.id).toBe(person.userId);

    expect((await verify()).error).toMatchObject({ status: 403, code: 'otp_expired' });
  });

  it('is refused once its hour has passed', async () => {
    const { person, link } = await recoveryLink('late');
    adminQuery(
      `UPDATE auth.users SET recovery_sent_at = recovery_sent_at - interval '61 minutes' WHERE id = '${person.userId}'`,
    );

    expect(fragmentOf(await open(link)).get('error_code')).toBe('otp_expired');
  });

  it.each([
    { name: 'a page of the site', target: 'http://127.0.0.1:4173/reset', lands: 'http://127.0.0.1:4173/reset' },
    // Any local program could listen there and take the session from the address.
    { name: 'another port of the site', target: 'http://127.0.0.1:9999/steal', lands: 'http://127.0.0.1:4173/' },
    { name: 'the site over https', target: 'https://127.0.0.1:4173/', lands: 'http://127.0.0.1:4173/' },
    { name: 'another host', target: 'https://evil.example/', lands: 'http://127.0.0.1:4173/' },
    {
      name: 'user info ahead of another host',
      target: 'http://127.0.0.1@evil.example/',
      lands: 'http://127.0.0.1:4173/',
    },
  ])('sends to $name only when it is the site', async ({ target, lands }) => {
    const { link } = await recoveryLink('redirect');
    link.searchParams.set('redirect_to', target);

    const location = new URL((await open(link)).headers.get('location'));

    expect(`${location.origin}${location.pathname}`).toBe(lands);
  });

  it('refuses a HEAD, which leaves the token for the person who opens the link', async () => {
    const { link } = await recoveryLink('head');

    expect((await fetch(link, { method: 'HEAD', redirect: 'manual' })).status).toBe(405);
    expect(fragmentOf(await open(link)).get('type')).toBe('recovery');
  });
});

describe('failed sign-ins', () => {
  const signIn = (email, password) => newClient().auth.signInWithPassword({ email, password });

  it('refuse an address for a while after five, even with the right password, and start over after', async () => {
    const { email, userId } = await signedUpUser('guess');
    const other = await signedUpUser('bystander');

    for (let attempt = 0; attempt < 5; attempt += 1) {
      expect((await signIn(email, `guess ${attempt}`)).error).toMatchObject({
        status: 400,
        code: 'invalid_credentials',
      });
    }
    const refused = await signIn(email, PASSWORD);
    expect(refused.error).toMatchObject({ name: 'AuthApiError', status: 429, code: 'over_request_rate_limit' });
    expect(refused.error.message).toMatch(/^For security purposes, you can only sign in again after \d+ seconds\.$/);
    expect((await signIn(other.email, PASSWORD)).error).toBeNull();

    endWindow('sign_in', email);
    const after = await signIn(email, PASSWORD);
    expect(after.error).toBeNull();
    expect(after.data.user.id).toBe(userId);
    // The right password cleared the count: five more tries before the next wait.
    for (let attempt = 0; attempt < 5; attempt += 1) {
      expect((await signIn(email, `again ${attempt}`)).error).toMatchObject({ code: 'invalid_credentials' });
    }
    expect((await signIn(email, PASSWORD)).error).toMatchObject({ status: 429 });
  });

  it.each([
    { name: 'an address with an account', address: async () => (await signedUpUser('burst')).email },
    { name: 'an address without one', address: async () => uniqueEmail('burst-ghost') },
  ])('sent at once for $name, let five through and refuse the rest', async ({ address }) => {
    const email = await address();

    const answers = await Promise.all(Array.from({ length: 20 }, (_, i) => signIn(email, `burst ${i}`)));

    const codes = answers.map(({ error }) => error.code).sort();
    expect(codes).toEqual([...Array(5).fill('invalid_credentials'), ...Array(15).fill('over_request_rate_limit')]);
  });
});

describe('password length', () => {
  it.each([
    { name: '73 ASCII characters', password: 'x'.repeat(73), code: 'validation_failed', message: /72 bytes/ },
    {
      name: '37 two-byte characters (74 bytes)',
      password: 'é'.repeat(37),
      code: 'validation_failed',
      message: /72 bytes/,
    },
    {
      name: 'three two-byte characters (6 bytes)',
      password: 'ééé',
      code: 'weak_password',
      message: /at least 6 characters/,
    },
  ])('refuses $name at sign-up', async ({ password, code, message }) => {
    const { error } = await newClient().auth.signUp({ email: uniqueEmail('length'), password });

    expect(error).toMatchObject({ status: 422, code, message: expect.stringMatching(message) });
  });

  it.each([
    { name: '36 two-byte characters (72 bytes)', password: 'é'.repeat(36) },
    { name: 'six two-byte characters', password: 'éééééé' },
  ])('takes $name at sign-up', async ({ password }) => {
    expect((await newClient().auth.signUp({ email: uniqueEmail('length-ok'), password })).error).toBeNull();
  });

  it('signs in with the 72 bytes the hash reads and nothing longer', async () => {
    const email = uniqueEmail('long');
    const password = 'p'.repeat(72);
    expect((await newClient().auth.signUp({ email, password })).error).toBeNull();

    const longer = await newClient().auth.signInWithPassword({ email, password: `${password}anything` });
    const exact = await newClient().auth.signInWithPassword({ email, password });

    expect(longer.error).toMatchObject({ status: 400, code: 'invalid_credentials' });
    expect(exact.error).toBeNull();
  });
});

describe('e-mail case', () => {
  it.each([
    { name: 'a Latin accent', upper: 'ÉMILE', lower: 'émile' },
    { name: 'Cyrillic', upper: 'ЖЕНЯ', lower: 'женя' },
    { name: 'Greek', upper: 'ΣΟΦΙΑ', lower: 'σοφια' },
  ])('is folded for $name: one account, whichever case signs up or in', async ({ upper, lower }) => {
    const [local, domain] = uniqueEmail('fold').split('@');
    const shouting = `${upper}-${local}@${domain.toUpperCase()}`;
    const quiet = `${lower}-${local}@${domain}`;

    const first = await newClient().auth.signUp({ email: shouting, password: PASSWORD });
    expect(first.data.user.email).toBe(quiet);
    const second = await newClient().auth.signUp({ email: quiet, password: PASSWORD });
    expect(second.error).toMatchObject({ status: 422, code: 'user_already_exists' });

    const signedIn = await newClient().auth.signInWithPassword({ email: shouting, password: PASSWORD });
    expect(signedIn.data.user.id).toBe(first.data.user.id);
  });
});

describe('addresses stored while only ASCII was folded', () => {
  it('are folded when the bootstrap runs again, so their owners sign in by either case', async () => {
    const [local, domain] = uniqueEmail('stored').split('@');
    const stored = `Ösi-${local}@${domain}`;
    storedAccount(stored);
    expect((await newClient().auth.signInWithPassword({ email: stored, password: PASSWORD })).error).toMatchObject({
      code: 'invalid_credentials',
    });

    rerunBootstrap();

    for (const email of [stored, `ösi-${local}@${domain}`, `ÖSI-${local}@${domain.toUpperCase()}`]) {
      expect((await newClient().auth.signInWithPassword({ email, password: PASSWORD })).error).toBeNull();
    }
  });
});

// "Émile" with a composed É and with E and a combining accent.
const COMPOSED = '\u00C9mile';
const DECOMPOSED = 'E\u0301mile';

describe('addresses in composed and decomposed form', () => {
  it.each([
    { name: 'composed first', first: COMPOSED, second: DECOMPOSED },
    { name: 'decomposed first', first: DECOMPOSED, second: COMPOSED },
  ])('are one account, $name', async ({ first, second }) => {
    const tail = uniqueEmail('nfc');
    const [one, other] = [`${first}-${tail}`, `${second}-${tail}`];

    const signedUp = await newClient().auth.signUp({ email: one, password: PASSWORD });
    expect(signedUp.data.user.email).toBe(`\u00E9mile-${tail}`);
    expect((await newClient().auth.signUp({ email: other, password: PASSWORD })).error).toMatchObject({
      status: 422,
      code: 'user_already_exists',
    });
    const signedIn = await newClient().auth.signInWithPassword({ email: other, password: PASSWORD });
    expect(signedIn.data.user?.id).toBe(signedUp.data.user.id);
    expect((await newClient().auth.resetPasswordForEmail(other)).error).toBeNull();
    expect(outboxMessages().filter((message) => message.user_id === signedUp.data.user.id)).toHaveLength(1);
  });
});

describe('addresses stored before they were composed', () => {
  it('are composed when the bootstrap runs again, so their owners sign in by either form', async () => {
    const tail = uniqueEmail('stored-nfc');
    const id = storedAccount(`e\u0301mile-${tail}`);

    rerunBootstrap();

    for (const name of [COMPOSED, DECOMPOSED]) {
      const signedIn = await newClient().auth.signInWithPassword({ email: `${name}-${tail}`, password: PASSWORD });
      expect(signedIn.data.user?.id, name).toBe(id);
    }
  });

  it('stay apart where two of them compose to one address, each reached by the form it was made with', async () => {
    const tail = uniqueEmail('stored-pair');
    const composed = storedAccount(`\u00E9mile-${tail}`, 'composed password');
    const decomposed = storedAccount(`e\u0301mile-${tail}`, 'decomposed password');

    rerunBootstrap();

    const signIn = (name, password) => newClient().auth.signInWithPassword({ email: `${name}-${tail}`, password });
    expect((await signIn(COMPOSED, 'composed password')).data.user?.id).toBe(composed);
    expect((await signIn(DECOMPOSED, 'decomposed password')).data.user?.id).toBe(decomposed);
    expect((await signIn(DECOMPOSED, 'composed password')).error).toMatchObject({ code: 'invalid_credentials' });
  });

  // The decomposed one's mail went to the composed one's address, with a
  // link that opened the decomposed account.
  it.each([
    { name: 'composed', asked: COMPOSED, stored: '\u00E9mile' },
    { name: 'decomposed', asked: DECOMPOSED, stored: 'e\u0301mile' },
  ])('where two of them compose to one address, mail the $name one at its own address', async ({ asked, stored }) => {
    const tail = uniqueEmail('stored-pair-recovery');
    const ids = {
      '\u00E9mile': storedAccount(`\u00E9mile-${tail}`),
      'e\u0301mile': storedAccount(`e\u0301mile-${tail}`),
    };
    const address = `${stored}-${tail}`;
    const bytes = (text) => Buffer.from(text).toString('hex');

    expect((await newClient().auth.resetPasswordForEmail(`${asked}-${tail}`)).error).toBeNull();

    const mails = outboxMessages().filter((message) => message.email.endsWith(tail));
    expect(mails.map((message) => [bytes(message.email), message.user_id])).toEqual([[bytes(address), ids[stored]]]);
    const fragment = fragmentOf(await open(mails[0].link));
    const opened = await newClient().auth.setSession({
      access_token: fragment.get('access_token'),
      refresh_token: fragment.get('refresh_token'),
    });
    expect([opened.data.user?.id, bytes(opened.data.user?.email ?? '')]).toEqual([ids[stored], bytes(address)]);
  });
});

describe('addresses with invisible, reordering or line-breaking characters', () => {
  it.each([
    { name: 'a next-line control (U+0085)', character: '\u0085' },
    { name: 'a right-to-left override (U+202E)', character: '\u202E' },
    { name: 'a zero-width space (U+200B)', character: '\u200B' },
    { name: 'a left-to-right isolate (U+2066)', character: '\u2066' },
    { name: 'a byte order mark (U+FEFF)', character: '\uFEFF' },
    { name: 'a line separator (U+2028)', character: '\u2028' },
    { name: 'a paragraph separator (U+2029)', character: '\u2029' },
  ])('are refused at sign-up: $name', async ({ character }) => {
    const [local, domain] = uniqueEmail('invisible').split('@');

    const { error } = await newClient().auth.signUp({ email: `${local}${character}@${domain}`, password: PASSWORD });

    expect(error).toMatchObject({ status: 400, code: 'validation_failed' });
  });

  it('still sign in where an earlier server stored them', async () => {
    const [local, domain] = uniqueEmail('invisible-stored').split('@');
    const email = `${local}\u202E@${domain}`;
    const id = storedAccount(email);

    expect((await newClient().auth.signInWithPassword({ email, password: PASSWORD })).data.user?.id).toBe(id);
  });
});

describe('address length', () => {
  const longest = `${'a'.repeat(255 - '@example.com'.length)}@example.com`;

  it('takes 255 bytes at sign-up and sign-in', async () => {
    expect((await newClient().auth.signUp({ email: longest, password: PASSWORD })).error).toBeNull();
    expect((await newClient().auth.signInWithPassword({ email: longest, password: PASSWORD })).error).toBeNull();
  });

  // A sign-in past it answered 500: its count's row was too large for the index.
  it.each([
    { name: '256 bytes', email: `a${longest}` },
    { name: '4,000 characters', email: `${'a'.repeat(3988)}@example.com` },
    { name: '122 two-byte letters (256 bytes)', email: `${'é'.repeat(122)}@example.com` },
  ])('refuses $name with 400 at sign-up, sign-in and recovery', async ({ email }) => {
    const answers = [
      await newClient().auth.signUp({ email, password: PASSWORD }),
      await newClient().auth.signInWithPassword({ email, password: PASSWORD }),
      await newClient().auth.resetPasswordForEmail(email),
    ];

    for (const { error } of answers) expect(error).toMatchObject({ status: 400, code: 'validation_failed' });
  });
});

describe('user data at sign-up', () => {
  // {"pad":"…"}: ten bytes besides the padding.
  const dataOf = (bytes) => ({ pad: 'x'.repeat(bytes - 10) });
  const BOUND = 32768;

  // 70,000 characters were taken, and their 94 KB access token got 431 on
  // every REST call, and again after every refresh.
  it('as large as it may be, with the longest address, gives a token every request takes', async () => {
    const email = `${'b'.repeat(255 - '@example.com'.length - 37)}-${randomUUID()}@example.com`;
    const client = newClient();
    const signedUp = await client.auth.signUp({ email, password: PASSWORD, options: { data: dataOf(BOUND) } });
    expect(signedUp.error).toBeNull();
    expect(signedUp.data.user.user_metadata.pad).toHaveLength(BOUND - 10);

    const read = await readLedger(client, signedUp.data.user.id);
    const refreshed = await client.auth.refreshSession();
    const readAgain = await readLedger(client, signedUp.data.user.id);

    expect([read.status, refreshed.error, readAgain.status]).toEqual([200, null, 200]);
    expect((await client.auth.getUser()).data.user.id).toBe(signedUp.data.user.id);
  });

  it.each([
    { name: 'a byte past the bound', data: dataOf(BOUND + 1) },
    { name: '70,000 characters', data: dataOf(70000) },
  ])('is refused with 400 when it is $name, and no account is made', async ({ data }) => {
    const email = uniqueEmail('large-data');

    const { error } = await newClient().auth.signUp({ email, password: PASSWORD, options: { data } });

    expect(error).toMatchObject({ status: 400, code: 'validation_failed' });
    expect(error.message).toContain(String(BOUND));
    expect(adminQuery(`SELECT count(*) FROM auth.users WHERE email = '${email}'`)).toBe('0');
  });
});

describe('the link route without a key', () => {
  it('leaves every other auth route behind the key', async () => {
    const response = await fetch(`${BACKEND_URL}/auth/v1/recover`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: uniqueEmail('keyless') }),
    });

    expect(response.status).toBe(401);
  });
});
