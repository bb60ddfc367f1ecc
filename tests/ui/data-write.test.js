import { describe, it, expect, beforeEach, vi } from 'vitest';

const { setUpPage, signedIn, AppState } = await import('./frame-harness.js');
const { runDataWrite } = await import('../../ui/frame/data-write.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');

// A write the test ends when it chooses: `land()` answers it, `refuse()` fails it.
function heldWrite() {
  const held = {};
  held.write = () =>
    new Promise((resolve, reject) => {
      held.land = resolve;
      held.refuse = () => reject(new Error('refused'));
    });
  return held;
}

beforeEach(() => {
  setUpPage();
  signedIn({ currentUserId: 'user-a' });
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('runDataWrite', () => {
  it.each([
    ['gone through', (held) => held.land(), true, { finish: 1, report: 0 }],
    ['refused', (held) => held.refuse(), false, { finish: 0, report: 1 }],
  ])('a write %s for the signed-in account finishes on its page', async (_case, end, result, calls) => {
    const held = heldWrite();
    const finish = vi.fn();
    const report = vi.fn();
    const running = runDataWrite(held.write, report, finish);
    expect(AppState.dataBusy).toBe(true);
    end(held);
    expect(await running).toBe(result);
    expect([finish.mock.calls.length, report.mock.calls.length]).toEqual([calls.finish, calls.report]);
    expect(AppState.dataBusy).toBe(false);
  });

  it.each([
    ['changed', ['user-b'], (held) => held.land()],
    ['changed', ['user-b'], (held) => held.refuse()],
    ['signed out', [null], (held) => held.land()],
    ['signed out and back in', [null, 'user-a'], (held) => held.land()],
    ['signed out and back in', [null, 'user-a'], (held) => held.refuse()],
  ])(
    'once its account has %s (%j), a write shows nothing of its end on the next page',
    async (_case, nextAccounts, end) => {
      const held = heldWrite();
      const finish = vi.fn();
      const report = vi.fn();
      const running = runDataWrite(held.write, report, finish);
      nextAccounts.forEach(changeAccount);
      // The next account's own write is in flight when the first one ends.
      AppState.dataBusy = true;
      end(held);
      expect(await running).toBeNull();
      expect(finish).not.toHaveBeenCalled();
      expect(report).not.toHaveBeenCalled();
      expect(AppState.dataBusy).toBe(true);
    },
  );
});
