// NUL characters: the database's text ends at a NUL, so a value with one
// used to be cut short on its way there. A delete filtered on
// "rent\0-march-only" removed the row whose note is "rent", a password
// "a\0bcdef" passed the length rule and then "a" signed in, and a NUL in
// sign-up data gave 500. Each is now a 400 that changes nothing.
import { beforeAll, describe, expect, it } from 'vitest';
import { rawRequest, requestHead } from './raw-http.js';
import {
  PASSWORD,
  PUBLISHABLE_KEY,
  adminQuery,
  fetchAs,
  newClient,
  rawFetch,
  signedUpUser,
  tableSnapshot,
  transactionRow,
  uniqueEmail,
} from './support.js';

let person;
beforeAll(async () => {
  person = await signedUpUser('nul');
  const { error } = await person.client.from('transactions').insert(transactionRow(person.userId, { note: 'rent' }));
  expect(error).toBeNull();
});

const asPerson = (path, init = {}) =>
  fetchAs(person, path, { ...init, headers: { 'X-Supabase-Api-Version': '2024-01-01', ...init.headers } });

const note = 'rent\u0000-march-only';

describe('a NUL anywhere in a request is refused with 400 and changes nothing', () => {
  it.each([
    {
      name: 'a delete filter',
      send: () =>
        asPerson(`/rest/v1/transactions?note=eq.rent%00-march-only&user_id=eq.${person.userId}`, { method: 'DELETE' }),
      code: '22021',
    },
    {
      name: 'an update filter',
      send: () => asPerson('/rest/v1/transactions?note=eq.rent%00x', { method: 'PATCH', body: '{"note":"changed"}' }),
      code: '22021',
    },
    { name: 'a read filter', send: () => asPerson('/rest/v1/transactions?note=eq.rent%00'), code: '22021' },
    { name: 'a filter name', send: () => asPerson('/rest/v1/transactions?no%00te=eq.rent'), code: '22021' },
    {
      name: 'an inserted value',
      send: () =>
        asPerson('/rest/v1/transactions', {
          method: 'POST',
          body: JSON.stringify(transactionRow(person.userId, { note })),
        }),
      code: '22P05',
    },
    {
      name: 'an inserted key',
      send: () => asPerson('/rest/v1/transactions', { method: 'POST', body: '{"no\\u0000te":"x"}' }),
      code: '22P05',
    },
    {
      name: 'an updated value',
      send: () =>
        asPerson(`/rest/v1/transactions?user_id=eq.${person.userId}`, {
          method: 'PATCH',
          body: JSON.stringify({ note }),
        }),
      code: '22P05',
    },
    {
      name: 'analytics metadata',
      send: () =>
        rawFetch('/rest/v1/app_analytics_events', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({
            device_id: 'd',
            session_id: 's',
            event_name: 'app_open',
            app_platform: 'web',
            metadata: { path: '/\u0000' },
          }),
        }),
      code: '22P05',
    },
    {
      name: 'sign-up data',
      send: () =>
        asPerson('/auth/v1/signup', {
          method: 'POST',
          body: JSON.stringify({ email: uniqueEmail('nul-data'), password: PASSWORD, data: { name: 'a\u0000b' } }),
        }),
      code: 'validation_failed',
    },
    {
      name: 'a sign-up password',
      send: () =>
        asPerson('/auth/v1/signup', {
          method: 'POST',
          body: JSON.stringify({ email: uniqueEmail('nul-pw'), password: 'a\u0000bcdef' }),
        }),
      code: 'validation_failed',
    },
    {
      name: 'a sign-in password',
      send: () =>
        asPerson('/auth/v1/token?grant_type=password', {
          method: 'POST',
          body: JSON.stringify({ email: person.email, password: `${PASSWORD}\u0000anything` }),
        }),
      code: 'validation_failed',
    },
  ])('$name: 400 $code', async ({ send, code }) => {
    const before = tableSnapshot();

    const response = await send();

    expect(response.status).toBe(400);
    expect((await response.json()).code).toBe(code);
    expect(tableSnapshot()).toBe(before);
  });

  it.each([
    { name: 'Authorization', headers: () => ({ Authorization: `Bearer ${person.session.access_token}\u0000x` }) },
    { name: 'Prefer', headers: () => ({ Prefer: 'return=minimal\u0000' }) },
    { name: 'apikey', headers: () => ({ apikey: `${PUBLISHABLE_KEY}\u0000` }) },
  ])('a NUL in the $name header value: 400', async ({ headers }) => {
    const before = tableSnapshot();
    const path = `/rest/v1/transactions?note=eq.rent&user_id=eq.${person.userId}`;

    const answer = await rawRequest(requestHead('DELETE', path, headers()));

    expect(answer.status).toBe(400);
    expect(JSON.parse(answer.body).message).toMatch(/NUL/);
    expect(tableSnapshot()).toBe(before);
  });
});

it('the row the cut-off filter once matched is still there, and "a" signs nobody in', async () => {
  expect(
    adminQuery(`SELECT count(*) FROM public.transactions WHERE user_id = '${person.userId}' AND note = 'rent'`),
  ).toBe('1');

  const email = uniqueEmail('nul-short');
  await newClient().auth.signUp({ email, password: 'a\u0000bcdef' });
  const { error } = await newClient().auth.signInWithPassword({ email, password: 'a' });

  expect(error).toMatchObject({ status: 400, code: 'invalid_credentials' });
});
