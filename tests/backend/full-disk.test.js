// With the database's disk full, REST answered 503 53100, but sign-in
// answered 500 "Database error" and, after a few dozen exchanges, so did the
// refresh grant: the client takes a 500 on refresh as final, ends the session
// (SIGNED_OUT) and deletes it from storage. Here a cluster of its own keeps
// its tables on a small tmpfs, filled until PostgreSQL answers 53100 (its
// write-ahead log stays on the ordinary disk, so it keeps running).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import net from 'node:net';
import { createClient } from '@supabase/supabase-js';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { PASSWORD, PUBLISHABLE_KEY, adminQuery, decodeClaims, transactionRow, uniqueEmail } from './support.js';

const CLUSTER = `${process.env.TALLYVANE_BACKEND_CLUSTER ?? ''}disk`;
const TMPFS_SIZE = '8m';

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

// The control script for the full-disk cluster, and the settings it prints.
function makeCluster(port) {
  const env = { ...process.env, TALLYVANE_BACKEND_CLUSTER: CLUSTER, TALLYVANE_BACKEND_PORT: String(port) };
  const control = (command) =>
    execFileSync('bash', [process.env.TALLYVANE_BACKEND_CONTROL, command], { env, encoding: 'utf8' });
  const settings = () => {
    const script = 'eval "$(bash "$0" env)" && printf "%s\\n" "$TALLYVANE_BACKEND_URL" "$TALLYVANE_BACKEND_ADMIN_DB"';
    const printed = execFileSync('bash', ['-c', script, process.env.TALLYVANE_BACKEND_CONTROL], {
      env,
      encoding: 'utf8',
    });
    const [url, adminDb] = printed.trim().split('\n');
    return { url, adminDb };
  };
  return { control, settings };
}

// A client made as the web UI makes its own, with a storage that shows what
// it keeps and a fetch that records the status of every auth answer.
function watchedClient(url) {
  const stored = new Map();
  const removed = [];
  const answers = [];
  const storage = {
    getItem: (key) => stored.get(key) ?? null,
    setItem: (key, value) => stored.set(key, value),
    removeItem: (key) => {
      removed.push(key);
      stored.delete(key);
    },
  };
  const recordingFetch = async (input, init) => {
    const response = await fetch(input, init);
    const { pathname, search } = new URL(typeof input === 'string' ? input : input.url);
    answers.push({ path: `${pathname}${search}`, status: response.status });
    return response;
  };
  const client = createClient(url, PUBLISHABLE_KEY, { auth: { storage }, global: { fetch: recordingFetch } });
  const events = [];
  client.auth.onAuthStateChange((event) => events.push(event));
  return { client, stored, removed, answers, events };
}

const statusesOf = (answers, path) => answers.filter((answer) => answer.path.includes(path)).map((a) => a.status);

describe('on a full disk', () => {
  let cluster;
  let admin;
  let mountPoint;
  let mounted = false;
  let url;
  let email;
  let userId;
  let watched;

  beforeAll(async () => {
    cluster = makeCluster(await freePort());
    cluster.control('reset');
    ({ url, adminDb: admin } = cluster.settings());
    const query = (sql) => adminQuery(sql, admin);

    const dataDirectory = query('SHOW data_directory');
    mountPoint = mkdtempSync('/tmp/tallyvane-full-disk-');
    execFileSync('mount', [
      '-t',
      'tmpfs',
      '-o',
      `size=${TMPFS_SIZE},mode=0700,uid=${statSync(dataDirectory).uid}`,
      'tmpfs',
      mountPoint,
    ]);
    mounted = true;
    // Left by a run that ended before its clean-up, or made now.
    query('DROP TABLESPACE IF EXISTS full_disk');
    query(`CREATE TABLESPACE full_disk LOCATION '${mountPoint}'`);
    query('ALTER TABLE ALL IN TABLESPACE pg_default SET TABLESPACE full_disk');
    query('ALTER INDEX ALL IN TABLESPACE pg_default SET TABLESPACE full_disk');

    email = uniqueEmail('full-disk');
    watched = watchedClient(url);
    const { data, error } = await watched.client.auth.signUp({ email, password: PASSWORD });
    if (error) throw error;
    userId = data.user.id;

    // Rows committed batch by batch, then one at a time, until no page more
    // fits; never vacuumed, so the space stays taken.
    query('CREATE TABLE public.filler (pad text) WITH (autovacuum_enabled = false) TABLESPACE full_disk');
    query(`DO $$
      DECLARE
        batch integer;
      BEGIN
        FOREACH batch IN ARRAY ARRAY[256, 1] LOOP
          LOOP
            BEGIN
              INSERT INTO public.filler SELECT repeat('x', 1000) FROM generate_series(1, batch);
            EXCEPTION WHEN disk_full THEN
              EXIT;
            END;
            COMMIT;
          END LOOP;
        END LOOP;
      END
      $$`);
  }, 60000);

  afterAll(() => {
    try {
      // The database and the tablespace go while the cluster runs, so that
      // its next start finds nothing on the vanished tmpfs.
      if (admin) {
        const database = /dbname=(\S+)/.exec(admin)[1];
        const query = (sql) => adminQuery(sql, admin.replace(/dbname=\S+/, 'dbname=postgres'));
        query(`DROP DATABASE IF EXISTS ${database} WITH (FORCE)`);
        query('DROP TABLESPACE IF EXISTS full_disk');
      }
    } finally {
      try {
        cluster?.control('stop');
      } finally {
        if (mounted) execFileSync('umount', [mountPoint]);
        if (mountPoint) rmSync(mountPoint, { recursive: true, force: true });
      }
    }
  });

  it('answers sign-in 503, never 500, once a write finds no room', async () => {
    // Pages with room left take a few sign-ins first.
    const statuses = [];
    while (statuses.filter((status) => status === 503).length < 3 && statuses.length < 300) {
      const { error } = await watched.client.auth.signInWithPassword({ email, password: PASSWORD });
      statuses.push(error ? error.status : 200);
      if (error) expect(error).toMatchObject({ name: 'AuthRetryableFetchError', status: 503 });
    }

    expect(statuses.filter((status) => status !== 200 && status !== 503)).toEqual([]);
    expect(statuses.filter((status) => status === 503)).toHaveLength(3);
    // REST says the same of the same condition.
    const { status, error } = await watched.client.from('transactions').insert(transactionRow(userId));
    expect([status, error?.code]).toEqual([503, '53100']);
  }, 120000);

  it('answers refresh grants 503, and the client keeps its session and its stored copy', async () => {
    const { client, stored, removed, answers, events } = watched;
    const storageKey = [...stored.keys()].find((key) => key.endsWith('-auth-token'));

    // Each refresh that goes through rotates the token; the one that finds
    // no room is retried by the client for half a minute, then given up.
    let refreshed;
    do {
      refreshed = await client.auth.refreshSession();
    } while (!refreshed.error && statusesOf(answers, 'grant_type=refresh_token').length < 300);

    expect(refreshed.error).toMatchObject({ name: 'AuthRetryableFetchError', status: 503 });
    const refreshStatuses = statusesOf(answers, 'grant_type=refresh_token');
    expect(refreshStatuses.filter((status) => status !== 200 && status !== 503)).toEqual([]);
    expect(refreshStatuses.filter((status) => status === 503).length).toBeGreaterThanOrEqual(5);
    expect(events).not.toContain('SIGNED_OUT');
    expect(removed).not.toContain(storageKey);
    const kept = JSON.parse(stored.get(storageKey));
    expect((await client.auth.getSession()).data.session.refresh_token).toBe(kept.refresh_token);
  }, 120000);

  it('works again with the same session once there is room', async () => {
    const { client, events } = watched;
    const before = (await client.auth.getSession()).data.session;
    adminQuery('DROP TABLE public.filler', admin);

    const refreshed = await client.auth.refreshSession();
    const signedIn = await watchedClient(url).client.auth.signInWithPassword({ email, password: PASSWORD });

    expect(refreshed.error).toBeNull();
    expect(decodeClaims(refreshed.data.session.access_token).session_id).toBe(
      decodeClaims(before.access_token).session_id,
    );
    expect(signedIn.error).toBeNull();
    expect(events).not.toContain('SIGNED_OUT');
  }, 60000);
});
