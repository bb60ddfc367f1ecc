// The Authorization scheme name is case-insensitive, and the auth and REST
// routes read it by the same rule: the REST route once took only "Bearer"
// and "bearer", and answered "BEARER" with a 401.
import { beforeAll, describe, expect, it } from 'vitest';
import { rawFetch, signedUpUser, transactionRow } from './support.js';

describe('bearer scheme spellings', () => {
  let person;
  beforeAll(async () => {
    person = await signedUpUser('bearer');
    const { error } = await person.client.from('transactions').insert(transactionRow(person.userId, { note: 'mine' }));
    expect(error).toBeNull();
  });

  const withScheme = (scheme) => ({ headers: { Authorization: `${scheme} ${person.session.access_token}` } });

  it.each(['bearer', 'Bearer', 'BEARER'])('"%s" signs in on the auth and REST routes', async (scheme) => {
    const user = await rawFetch('/auth/v1/user', withScheme(scheme));
    // Row rules hand the anonymous role nothing, so the row shows the token was used.
    const rows = await rawFetch(
      `/rest/v1/transactions?select=user_id,note&user_id=eq.${person.userId}`,
      withScheme(scheme),
    );

    expect([user.status, rows.status]).toEqual([200, 200]);
    expect((await user.json()).id).toBe(person.userId);
    expect(await rows.json()).toEqual([{ user_id: person.userId, note: 'mine' }]);
  });

  it('another scheme with the same token is refused on both routes', async () => {
    const user = await rawFetch('/auth/v1/user', withScheme('Basic'));
    const rows = await rawFetch('/rest/v1/transactions?select=id', withScheme('Basic'));

    expect([user.status, rows.status]).toEqual([401, 401]);
    expect((await user.json()).error_code).toBe('no_authorization');
    expect((await rows.json()).code).toBe('PGRST301');
  });
});
