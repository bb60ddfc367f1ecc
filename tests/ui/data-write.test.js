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

  describe('the reload after a write that went through', () => {
    const failedReload = { reload: vi.fn(), failureText: 'Saved, but the list could not be refreshed' };
    beforeEach(() => {
      failedReload.reload.mockReset();
      failedReload.reload.mockRejectedValue({ message: 'canceling statement', code: '57014' });
      window.alert = vi.fn();
    });

    it('fails on its own: the write is reported done, and the alert says only that the list was not refreshed', async () => {
      const finish = vi.fn();
      const report = vi.fn();
      expect(await runDataWrite(async () => {}, report, finish, failedReload)).toBe(true);
      expect([finish.mock.calls.length, report.mock.calls.length]).toEqual([1, 0]);
      expect(window.alert.mock.calls).toEqual([['Saved, but the list could not be refreshed']]);
      expect(AppState.dataBusy).toBe(false);
    });

    it('does not run after a refused write', async () => {
      expect(await runDataWrite(() => Promise.reject(new Error('refused')), vi.fn(), vi.fn(), failedReload)).toBe(
        false,
      );
      expect(failedReload.reload).not.toHaveBeenCalled();
    });

    it("says nothing on the next account's page when the account changed while it ran", async () => {
      let refuse;
      failedReload.reload.mockReturnValue(new Promise((_resolve, reject) => (refuse = reject)));
      const running = runDataWrite(async () => {}, vi.fn(), vi.fn(), failedReload);
      await vi.waitFor(() => expect(failedReload.reload).toHaveBeenCalled());
      changeAccount('user-b');
      refuse(new Error('dropped'));
      expect(await running).toBeNull();
      expect(window.alert).not.toHaveBeenCalled();
    });
  });
});
