import { describe, it, expect, beforeEach, vi } from 'vitest';

// A stub client: each awaited chain records its table, operation and filters,
// and answers from `answers` by "table.operation" (a list there answers one
// request each, in turn).
const calls = [];
const answers = {};
function chain(table, operation, payload) {
  const call = { table, operation, payload, filters: [], orders: [] };
  const builder = {
    eq(column, value) {
      call.filters.push([column, value]);
      return builder;
    },
    order(column, options) {
      call.orders.push([column, options.ascending]);
      return builder;
    },
    maybeSingle() {
      call.single = true;
      return builder;
    },
    // A write asked for the rows it stored.
    select(columns) {
      call.returning = columns;
      return builder;
    },
    then(resolve, reject) {
      calls.push(call);
      const answer = answers[`${table}.${operation}`];
      const next = Array.isArray(answer) ? answer.shift() : answer;
      return Promise.resolve(next ?? { data: null, error: null }).then(resolve, reject);
    },
  };
  return builder;
}
vi.mock('../../ui/frame/backend-client.js', () => ({
  backendClient: {
    from: (table) => ({
      select: (columns) => chain(table, 'select', columns),
      insert: (row) => chain(table, 'insert', row),
      upsert: (row) => chain(table, 'upsert', row),
      update: (fields) => chain(table, 'update', fields),
      delete: () => chain(table, 'delete'),
    }),
  },
}));

const { setUpPage, AppState } = await import('./frame-harness.js');
const store = await import('../../ui/accounts/transaction-store.js');
const { loadOrCreateProfile, saveProfile } = await import('../../ui/accounts/profile-store.js');
const { loadAppData, reloadSameAccountData } = await import('../../ui/accounts/load-app-data.js');
const { countRenders } = await import('./frame-harness.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');
const { runLedgerWrite, LANDED_WHEN } = await import('../../ui/accounts/ledger-write.js');
const { withOutcomeNote, MAYBE_STORED_NOTE } = await import('../../ui/frame/write-outcome.js');

const ops = () => calls.map((c) => `${c.table}.${c.operation}`);

beforeEach(() => {
  calls.length = 0;
  for (const key of Object.keys(answers)) delete answers[key];
  localStorage.clear();
  setUpPage();
  Object.assign(AppState, { authBusy: false, currentUserId: 'user-a' });
  window.alert = vi.fn();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('rows become transactions', () => {
  it.each([
    ['category none → Other', { category: null }, { category: 'Other' }],
    ['empty category → Other', { category: '' }, { category: 'Other' }],
    ['alias → its category', { category: 'groceries' }, { category: 'Food' }],
    ['note none → empty text', { note: null }, { note: '' }],
    ['amount as text → number', { amount: '12.50' }, { amount: 12.5 }],
    ['id as text → number', { id: '41' }, { id: 41 }],
  ])('%s', (_name, row, expected) => {
    const base = {
      id: 1,
      user_id: 'u',
      type: 'expense',
      amount: 1,
      category: 'Food',
      note: 'n',
      date: '2026-01-02',
      created_at: 'c',
    };
    expect(store.toTransaction({ ...base, ...row })).toMatchObject(expected);
  });
});

describe('writes', () => {
  const COLUMNS = 'id, user_id, type, amount, category, note, date, created_at';
  const row = (id, date, fields = {}) => ({
    id,
    user_id: 'user-a',
    type: 'expense',
    amount: 1,
    category: 'Food',
    note: '',
    date,
    created_at: 'c',
    ...fields,
  });
  const listed = () => AppState.loadedTransactions.map((t) => [t.id, t.date]);

  beforeEach(() => {
    AppState.loadedTransactions = [row(3, '2026-11-30'), row(5, '2026-12-01'), row(9, '2026-12-03')].map(
      store.toTransaction,
    );
  });

  it('insert normalises the category, keeps key order, and lists the stored row in date/id order', async () => {
    answers['transactions.insert'] = { data: [row(12, '2026-12-01', { category: 'Shopping' })], error: null };
    await store.insertTransaction({
      type: 'expense',
      amount: 9.99,
      category: 'Office supplies',
      note: 'Paper',
      date: '2026-12-01',
    });
    // The reload is the caller's, apart from the write.
    expect(ops()).toEqual(['transactions.insert']);
    expect(calls[0].returning).toBe(COLUMNS);
    expect(Object.entries(calls[0].payload)).toEqual([
      ['user_id', 'user-a'],
      ['type', 'expense'],
      ['amount', 9.99],
      ['category', 'Shopping'],
      ['note', 'Paper'],
      ['date', '2026-12-01'],
    ]);
    expect(listed()).toEqual([
      [3, '2026-11-30'],
      [5, '2026-12-01'],
      [12, '2026-12-01'],
      [9, '2026-12-03'],
    ]);
  });

  it.each([
    [
      'its row, moves the row to its new date',
      [row(9, '2026-11-01', { amount: '4.50' })],
      [
        [9, '2026-11-01'],
        [3, '2026-11-30'],
        [5, '2026-12-01'],
      ],
      null,
    ],
    [
      'no row (deleted elsewhere), drops it and raises that nothing was saved',
      [],
      [
        [3, '2026-11-30'],
        [5, '2026-12-01'],
      ],
      'This transaction no longer exists, so the change was not saved.',
    ],
  ])('update, answered with %s', async (_case, answer, expected, raised) => {
    answers['transactions.update'] = { data: answer, error: null };
    const failure = await store
      .updateTransaction(9, { type: 'income', amount: 4.5, category: 'Sales', note: '', date: '2026-11-01' })
      .then(
        () => null,
        (error) => error.message,
      );
    expect(failure).toBe(raised);
    expect(ops()).toEqual(['transactions.update']);
    expect(calls[0].returning).toBe(COLUMNS);
    expect(listed()).toEqual(expected);
  });

  it('delete drops the row from the list', async () => {
    await store.deleteTransaction(5);
    expect(ops()).toEqual(['transactions.delete']);
    expect(listed()).toEqual([
      [3, '2026-11-30'],
      [9, '2026-12-03'],
    ]);
  });

  it.each([
    [
      'update',
      () => store.updateTransaction(7, { type: 'income', amount: 5, category: 'Sales', note: '', date: '2026-12-02' }),
    ],
    ['delete', () => store.deleteTransaction(7)],
  ])('%s is limited to the id and the signed-in user', async (operation, run) => {
    answers['transactions.update'] = { data: [row(7, '2026-12-02')], error: null };
    await run();
    expect(calls[0].filters).toEqual([
      ['id', 7],
      ['user_id', 'user-a'],
    ]);
  });

  it.each([
    [
      'insert',
      'transactions.insert',
      () => store.insertTransaction({ type: 'expense', amount: 1, category: 'Food', note: '', date: '2026-12-01' }),
    ],
    ['delete', 'transactions.delete', () => store.deleteTransaction(5)],
  ])('a refused %s raises its record and leaves the list', async (_case, operation, run) => {
    const record = { message: 'violates check', code: '23514', details: null, hint: null };
    answers[operation] = { data: null, error: record };
    const before = AppState.loadedTransactions;
    await expect(run()).rejects.toBe(record);
    expect(ops()).toEqual([operation]);
    expect(AppState.loadedTransactions).toBe(before);
  });

  it("an answer that comes after the account changed leaves the next account's list", async () => {
    let deliver;
    answers['transactions.insert'] = new Promise((resolve) => (deliver = resolve));
    const insert = store.insertTransaction({
      type: 'expense',
      amount: 1,
      category: 'Food',
      note: '',
      date: '2026-12-01',
    });
    changeAccount('user-b');
    deliver({ data: [row(12, '2026-12-01')], error: null });
    await insert;
    expect(AppState.loadedTransactions).toEqual([]);
  });

  it('signed out, every operation raises before sending anything', async () => {
    AppState.currentUserId = null;
    await expect(store.loadTransactions()).rejects.toThrow('User is not authenticated');
    await expect(store.deleteTransaction(1)).rejects.toThrow('User is not authenticated');
    expect(calls).toEqual([]);
  });
});

describe('the list follows the newest word', () => {
  const row = (id) => ({
    id,
    user_id: 'user-a',
    type: 'income',
    amount: 1,
    category: 'Sales',
    note: '',
    date: '2026-05-01',
  });
  const answerOf = (...ids) => ({ data: ids.map(row), error: null });
  const listed = () => AppState.loadedTransactions.map((t) => t.id);
  const REFUSED = { data: null, error: { message: 'violates check', code: '23514' } };
  const INPUT = { type: 'income', amount: 1, category: 'Sales', note: '', date: '2026-05-01' };

  // A read sent now whose answer waits: the function answers it and resolves once the read has ended.
  function sendRead() {
    let deliver;
    (answers['transactions.select'] ??= []).push(new Promise((resolve) => (deliver = resolve)));
    const read = store.loadTransactions();
    return (answer) => {
      deliver(answer);
      return read;
    };
  }
  const insertStores = (id) => {
    answers['transactions.insert'] = answerOf(id);
    return store.insertTransaction(INPUT);
  };

  beforeEach(() => {
    AppState.loadedTransactions = [row(3), row(5)].map(store.toTransaction);
  });

  it.each([
    [
      'an older read answered after a newer one',
      [3, 8],
      async () => {
        const older = sendRead();
        const newer = sendRead();
        await newer(answerOf(3, 8));
        await older(answerOf(3));
      },
    ],
    [
      'an older read answered before a newer one',
      [3, 8],
      async () => {
        const older = sendRead();
        const newer = sendRead();
        await older(answerOf(3));
        await newer(answerOf(3, 8));
      },
    ],
    [
      'a read sent before an insert that landed',
      [3, 5, 12],
      async () => {
        const older = sendRead();
        await insertStores(12);
        await older(answerOf(3, 5));
      },
    ],
    [
      'a read sent before a delete that landed',
      [3],
      async () => {
        const older = sendRead();
        await store.deleteTransaction(5);
        await older(answerOf(3, 5));
      },
    ],
    [
      'a read sent before an edit that found its row gone',
      [3],
      async () => {
        const older = sendRead();
        answers['transactions.update'] = { data: [], error: null };
        await store.updateTransaction(5, INPUT).catch(() => {});
        await older(answerOf(3, 5));
      },
    ],
    [
      'a read sent before a refused insert',
      [3, 5, 7],
      async () => {
        const older = sendRead();
        answers['transactions.insert'] = REFUSED;
        await store.insertTransaction(INPUT).catch(() => {});
        await older(answerOf(3, 5, 7));
      },
    ],
    [
      'a read sent after a write',
      [3, 12, 14],
      async () => {
        await insertStores(12);
        await sendRead()(answerOf(3, 12, 14));
      },
    ],
  ])('%s: the list is %j', async (_case, expected, run) => {
    await run();
    expect(listed()).toEqual(expected);
  });

  it('a failed read that was overtaken says nothing; the newest one raises its failure', async () => {
    const older = sendRead();
    const newer = sendRead();
    await expect(older(REFUSED)).resolves.toBe(false);
    await expect(newer(REFUSED)).rejects.toBe(REFUSED.error);
  });

  it.each([
    ['before', ['New Name', 'USD']],
    ['after', ['Fern Ltd', 'EUR']],
  ])('a profile read sent %s the settings were saved: business name and currency %j', async (sent, expected) => {
    const oldRow = { data: { id: 'user-a', business_name: 'Fern Ltd', currency: 'EUR' }, error: null };
    let deliver;
    answers['profiles.select'] = new Promise((resolve) => (deliver = resolve));
    const before = sent === 'before' ? loadOrCreateProfile() : null;
    // As the settings view does: the typed values are in force, then saved.
    Object.assign(AppState, { businessName: 'New Name', currentCurrency: 'USD' });
    await saveProfile({ business_name: 'New Name', currency: 'USD' });
    const read = before ?? loadOrCreateProfile();
    deliver(oldRow);
    await read;
    expect([AppState.businessName, AppState.currentCurrency]).toEqual(expected);
    expect(ops()).toEqual(
      sent === 'before' ? ['profiles.select', 'profiles.upsert'] : ['profiles.upsert', 'profiles.select'],
    );
  });
});

describe('a write whose outcome is unknown', () => {
  const STORED = {
    id: 4,
    user_id: 'user-a',
    type: 'income',
    amount: 9,
    category: 'Sales',
    note: '',
    date: '2026-05-02',
  };
  const failed = (status) => ({ data: null, error: { message: 'x', code: '' }, status });
  const INPUT = { type: 'income', amount: 9, exactAmount: '9', category: 'Sales', note: '', date: '2026-05-02' };
  const listed = (...rows) => ({ data: rows, error: null });
  const LANDED = 'reported as done';
  const NOT_LANDED = 'reported failed';
  const MAYBE = 'reported failed, may have been saved';

  // Each case: the write's answer, the reload's answer, then what the person is told.
  it.each([
    ['no HTTP answer, the row in the list', failed(0), listed(STORED), LANDED],
    ['a 500, the row in the list', failed(500), listed(STORED), LANDED],
    ['a 503, no such row in the list', failed(503), listed(), NOT_LANDED],
    ['no HTTP answer, a row like it but known before', failed(0), listed({ ...STORED, id: 2 }), NOT_LANDED],
    ['no HTTP answer, a new row with another note', failed(0), listed({ ...STORED, note: 'x' }), NOT_LANDED],
    ['no HTTP answer, the reload refused too', failed(0), failed(500), MAYBE],
    ['a refusal (400): nothing reloaded', failed(400), null, NOT_LANDED],
    ['a refusal (409): nothing reloaded', failed(409), null, NOT_LANDED],
  ])('an add with %s', async (_case, writeAnswer, reloadAnswer, told) => {
    AppState.loadedTransactions = [store.toTransaction({ ...STORED, id: 2 })];
    answers['transactions.insert'] = writeAnswer;
    // The list is looked at before anything is reported, behind the busy panel.
    let busyAtReload = null;
    answers['transactions.select'] = {
      then(resolve) {
        busyAtReload = AppState.dataBusy;
        resolve(reloadAnswer);
      },
    };
    const reportFailure = vi.fn();
    const finish = vi.fn();
    const result = await runLedgerWrite({
      send: () => store.insertTransaction(INPUT),
      landed: LANDED_WHEN.added(INPUT),
      reportFailure,
      finish,
    });
    const toldText = reportFailure.mock.calls.map(([failure]) => withOutcomeNote('failed', failure));
    expect({ result, finished: finish.mock.calls.length, toldText }).toEqual(
      {
        [LANDED]: { result: true, finished: 1, toldText: [] },
        [NOT_LANDED]: { result: false, finished: 0, toldText: ['failed'] },
        [MAYBE]: { result: false, finished: 0, toldText: [`failed\n\n${MAYBE_STORED_NOTE}`] },
      }[told],
    );
    // One look at the list and no second reload once it was loaded; none after a refusal.
    expect(ops()).toEqual(reloadAnswer ? ['transactions.insert', 'transactions.select'] : ['transactions.insert']);
    expect(busyAtReload).toBe(reloadAnswer ? true : null);
    expect(AppState.dataBusy).toBe(false);
  });

  it.each([
    ['an edit, its row holding what was sent', 'update', { ...STORED, note: 'new' }, true],
    ['an edit, its row as before', 'update', STORED, false],
    ['a delete, its row gone', 'delete', null, true],
    ['a delete, its row still there', 'delete', STORED, false],
  ])('%s: landed %s', async (_case, operation, listedRow, landed) => {
    AppState.loadedTransactions = [store.toTransaction(STORED)];
    answers[`transactions.${operation}`] = failed(0);
    answers['transactions.select'] = listedRow ? listed(listedRow) : listed();
    const reportFailure = vi.fn();
    const write =
      operation === 'update'
        ? { send: () => store.updateTransaction(4, { note: 'new' }), landed: LANDED_WHEN.edited(4, { note: 'new' }) }
        : { send: () => store.deleteTransaction(4), landed: LANDED_WHEN.deleted(4) };
    expect(await runLedgerWrite({ ...write, reportFailure, finish: () => {} })).toBe(landed);
    expect(reportFailure).toHaveBeenCalledTimes(landed ? 0 : 1);
  });

  it('an edit of a row gone elsewhere that dropped a reload in flight loads the list again after it', async () => {
    AppState.loadedTransactions = [store.toTransaction(STORED)];
    let deliverHeld;
    const other = { ...STORED, id: 8, note: 'from another device' };
    answers['transactions.select'] = [new Promise((resolve) => (deliverHeld = resolve)), listed(other)];
    const held = store.loadTransactions();
    answers['transactions.update'] = { data: [], error: null, status: 200 };
    const reportFailure = vi.fn();
    const result = await runLedgerWrite({
      send: () => store.updateTransaction(4, { note: 'new' }),
      landed: LANDED_WHEN.edited(4, { note: 'new' }),
      reportFailure,
      finish: () => {},
    });
    deliverHeld(listed(STORED));
    await held;
    expect(result).toBe(false);
    expect(reportFailure.mock.calls[0][0].message).toBe(
      'This transaction no longer exists, so the change was not saved.',
    );
    expect(AppState.loadedTransactions.map((t) => t.id)).toEqual([8]);
    expect(ops()).toEqual(['transactions.select', 'transactions.update', 'transactions.select']);
  });
});

describe('profile', () => {
  it('no row: created from the local values, which are not rewritten', async () => {
    AppState.businessName = '';
    AppState.currentCurrency = 'EUR';
    await loadOrCreateProfile();
    expect(calls[0]).toMatchObject({
      table: 'profiles',
      operation: 'select',
      single: true,
      filters: [['id', 'user-a']],
    });
    expect(Object.entries(calls[1].payload)).toEqual([
      ['id', 'user-a'],
      ['business_name', ''],
      ['currency', 'EUR'],
    ]);
    expect(localStorage.getItem('quillfern-currency')).toBeNull();
  });

  it('a row wins over the local values and is stored; empty currency gives GBP', async () => {
    AppState.businessName = 'Local name';
    answers['profiles.select'] = { data: { id: 'user-a', business_name: 'Fern Ltd', currency: '' }, error: null };
    await loadOrCreateProfile();
    expect([AppState.businessName, AppState.currentCurrency]).toEqual(['Fern Ltd', 'GBP']);
    expect([localStorage.getItem('quillfern-business-name'), localStorage.getItem('quillfern-currency')]).toEqual([
      'Fern Ltd',
      'GBP',
    ]);
    expect(ops()).toEqual(['profiles.select']);
  });
});

describe('loadAppData', () => {
  it.each([
    ['signed out', () => (AppState.currentUserId = null), 'User is not authenticated', []],
    [
      'a failed profile read',
      () => (answers['profiles.select'] = { data: null, error: { message: 'x', code: 'PGRST000' } }),
      'Failed to load data',
      ['profiles.select'],
    ],
  ])('%s: alert %j, busy cleared', async (_name, arrange, message, sent) => {
    arrange();
    await loadAppData();
    expect(window.alert).toHaveBeenCalledWith(message);
    expect(ops()).toEqual(sent);
    expect(AppState.dataBusy).toBe(false);
  });

  it('shows the busy panel while loading, the view after', async () => {
    const pending = loadAppData();
    expect(document.querySelector('main .panel p').textContent).toBe('Please wait');
    await pending;
    expect([...document.querySelectorAll('main > .panel p')].map((p) => p.textContent)).not.toContain('Please wait');
    expect(ops()).toEqual(['profiles.select', 'profiles.upsert', 'transactions.select']);
  });
});

describe('a load whose user changes while it waits', () => {
  const profileOfA = { data: { id: 'user-a', business_name: 'Alder', currency: 'EUR' }, error: null };
  const rowsOfA = {
    data: [{ id: 1, user_id: 'user-a', type: 'income', amount: 5, category: 'Sales', note: '', date: '2026-01-02' }],
    error: null,
  };
  const failed = { data: null, error: { message: 'x', code: 'PGRST000' } };
  const upToTransactions = ['profiles.select', 'profiles.upsert', 'transactions.select'];
  it.each([
    ['signed out during the profile read', 'profiles.select', null, profileOfA, ['profiles.select']],
    ['another user during the profile read', 'profiles.select', 'user-b', profileOfA, ['profiles.select']],
    [
      'signed out before a missing profile is made',
      'profiles.select',
      null,
      { data: null, error: null },
      ['profiles.select'],
    ],
    ['signed out during the transactions read', 'transactions.select', null, rowsOfA, upToTransactions],
    ['another user, and the read failed', 'transactions.select', 'user-b', failed, upToTransactions],
  ])('%s: nothing is written and nothing alerted', async (_name, held, nextUser, answer, sentCalls) => {
    let deliver;
    answers[held] = new Promise((resolve) => (deliver = resolve));
    Object.assign(AppState, { businessName: 'Local', currentCurrency: 'USD' });
    const load = loadAppData();
    await vi.waitFor(() => expect(ops()).toContain(held));
    changeAccount(nextUser);
    deliver(answer);
    await load;
    expect(ops()).toEqual(sentCalls);
    expect(window.alert).not.toHaveBeenCalled();
    expect([AppState.businessName, AppState.currentCurrency, AppState.loadedTransactions]).toEqual([
      'Local',
      'USD',
      [],
    ]);
    expect(localStorage.getItem('quillfern-business-name')).toBeNull();
  });
});

describe('a reload of the account signed in already', () => {
  const rowsOfA = {
    data: [{ id: 1, user_id: 'user-a', type: 'income', amount: 5, category: 'Sales', note: '', date: '2026-01-02' }],
    error: null,
  };
  const held = (key) => {
    let deliver;
    answers[key] = new Promise((resolve) => (deliver = resolve));
    return (answer) => deliver(answer);
  };

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date', 'performance'], now: new Date('2026-03-01T12:00:00Z') });
    answers['transactions.select'] = rowsOfA;
  });

  it('loads behind the page: no busy panel, one render once the data has come', async () => {
    const renders = countRenders(document.getElementById('app'));
    const reload = reloadSameAccountData();
    expect(AppState.dataBusy).toBe(false);
    await reload;
    expect(ops()).toEqual(['profiles.select', 'profiles.upsert', 'transactions.select']);
    expect(AppState.loadedTransactions.map((t) => t.id)).toEqual([1]);
    expect(renders()).toBe(1);
  });

  // A reload that did start would read the profile too, and its promise would end only after that read.
  it.each([
    ['a load is under way', () => loadAppData(), ['profiles.select', 'profiles.upsert', 'transactions.select']],
    ['a write is under way', async () => (AppState.dataBusy = true), []],
  ])('loads nothing while %s', async (_case, start, sentByItself) => {
    const deliver = held('profiles.select');
    const underWay = start();
    const reload = reloadSameAccountData();
    deliver({ data: null, error: null });
    await Promise.all([underWay, reload]);
    expect(ops()).toEqual(sentByItself);
  });

  it('loads once a renewal tick (30 s) after the last such reload, not sooner', async () => {
    await reloadSameAccountData();
    calls.length = 0;
    vi.advanceTimersByTime(29_999);
    await reloadSameAccountData();
    expect(ops()).toEqual([]);
    vi.advanceTimersByTime(1);
    await reloadSameAccountData();
    expect(ops()).toEqual(['profiles.select', 'profiles.upsert', 'transactions.select']);
  });

  it('a wall clock set back an hour does not hold the next reload off', async () => {
    await reloadSameAccountData();
    calls.length = 0;
    vi.setSystemTime(Date.now() - 3_600_000);
    vi.advanceTimersByTime(30_000);
    await reloadSameAccountData();
    expect(ops()).toEqual(['profiles.select', 'profiles.upsert', 'transactions.select']);
  });

  it('a failure leaves the page as it was, with no alert', async () => {
    AppState.loadedTransactions = [{ id: 7 }];
    answers['transactions.select'] = { data: null, error: { message: 'x', code: '57014' } };
    await reloadSameAccountData();
    expect(window.alert).not.toHaveBeenCalled();
    expect(AppState.loadedTransactions).toEqual([{ id: 7 }]);
  });
});
