// With the outbox on a full disk, a short write left part of a line without
// its end (answered 500), the next mail, once there was room, was glued to
// that part so that no JSON-lines reader could read its link, and the
// address's earlier link had stopped working: the new token was committed
// before its mail failed. Here a server of its own writes its outbox to a
// small tmpfs, filled until a mail no longer fits.
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, mkdtempSync, openSync, readFileSync, rmSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startExtraServer } from './raw-http.js';
import { PUBLISHABLE_KEY, outboxMessages, signedUpUser } from './support.js';

const TMPFS_SIZE = '64k';

// Takes every free page of the file system at `directory`.
function fill(directory) {
  const fd = openSync(join(directory, 'filler'), 'w');
  const page = Buffer.alloc(4096, 0x78);
  try {
    while (writeSync(fd, page) > 0);
  } catch (error) {
    if (error.code !== 'ENOSPC') throw error;
  } finally {
    closeSync(fd);
  }
}

// Opens a recovery link; the user it signs in, or null.
async function signedInBy(link) {
  const opened = await fetch(link, { redirect: 'manual' });
  const fragment = new URLSearchParams(new URL(opened.headers.get('location') ?? 'http://x/').hash.slice(1));
  const token = fragment.get('access_token');
  if (opened.status !== 303 || !token) return null;
  const user = await fetch(new URL('/auth/v1/user', link), {
    headers: { apikey: PUBLISHABLE_KEY, Authorization: `Bearer ${token}` },
  });
  return (await user.json()).id;
}

describe('the recovery outbox on a full disk', () => {
  let mountPoint;
  let mounted = false;
  let outbox;
  let server;

  beforeAll(async () => {
    mountPoint = mkdtempSync('/tmp/tallyvane-outbox-');
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${TMPFS_SIZE},mode=0700`, 'tmpfs', mountPoint]);
    mounted = true;
    outbox = join(mountPoint, 'outbox.jsonl');
    // No interval: the same address may ask again at once.
    server = await startExtraServer({ TALLYVANE_BACKEND_OUTBOX: outbox, TALLYVANE_BACKEND_RECOVERY_INTERVAL: '0' });
  });

  afterAll(async () => {
    try {
      await server?.stop();
    } finally {
      if (mounted) execFileSync('umount', [mountPoint]);
      if (mountPoint) rmSync(mountPoint, { recursive: true, force: true });
    }
  });

  const recover = async (email) => {
    const answer = await fetch(`${server.url}/auth/v1/recover`, {
      method: 'POST',
      headers: { apikey: PUBLISHABLE_KEY, 'Content-Type': 'application/json' },
      body: JSON.stringify({ email }),
    });
    return answer.status;
  };
  const outboxText = () => (existsSync(outbox) ? readFileSync(outbox, 'utf8') : '');

  it('writes each mail whole or not at all, and a mail not written leaves the earlier link working', async () => {
    const first = await signedUpUser('outbox-first');
    const second = await signedUpUser('outbox-second');
    expect(await recover(first.email)).toBe(200);
    fill(mountPoint);

    // The disk is full but the outbox's last page has room: mails go in
    // until one passes its end.
    const statuses = [];
    while (statuses.at(-1) !== 500 && statuses.length < 40) statuses.push(await recover(first.email));
    expect(statuses.at(-1)).toBe(500);
    expect(statuses.slice(0, -1).every((status) => status === 200)).toBe(true);
    const sent = outboxMessages(outbox);
    expect(sent).toHaveLength(statuses.length);
    expect(outboxText().endsWith('\n')).toBe(true);
    // Another address whose mail does not fit leaves the file as it was.
    const before = outboxText();
    expect(await recover(second.email)).toBe(500);
    expect(outboxText()).toBe(before);

    rmSync(join(mountPoint, 'filler'));
    expect(await recover(second.email)).toBe(200);

    const all = outboxMessages(outbox);
    expect(all.map((mail) => mail.email)).toEqual([...sent.map(() => first.email), second.email]);
    // The first address's last mail that went out still signs it in; the
    // second address's mail, written after the failures, signs it in.
    expect(await signedInBy(sent.at(-1).link)).toBe(first.userId);
    expect(await signedInBy(all.at(-1).link)).toBe(second.userId);
  }, 60000);
});
