import { describe, it, expect, beforeEach, vi } from 'vitest';
import { TESCO_RECEIPT, BAKERY_RECEIPT } from '../fixtures/receipts.js';

// A fake OCR engine: each scan gets a worker whose recognize answers from
// `engine.texts` in order (an Error is thrown instead of answered); with a
// `startGate`, the worker starts only once that has settled.
const engine = { texts: [], createFailure: null, workers: [], startGate: null };
vi.mock('../../ui/scanning/ocr-engine.js', () => ({
  createOcrWorker: vi.fn(async () => {
    await engine.startGate;
    if (engine.createFailure) throw engine.createFailure;
    const worker = {
      images: [],
      terminated: 0,
      async recognize(image) {
        worker.images.push(image);
        const next = engine.texts.shift();
        if (next instanceof Error) throw next;
        return next;
      },
      async terminate() {
        worker.terminated += 1;
      },
    };
    engine.workers.push(worker);
    return worker;
  }),
}));

// The balanced copy needs a real canvas; here it is a marker around the file.
const preparation = { failure: null };
vi.mock('../../ui/scanning/image-preparation.js', async (importOriginal) => ({
  ...(await importOriginal()),
  preprocessReceiptImage: vi.fn(async (file, mode) => {
    if (mode === 'original') return file;
    if (preparation.failure) throw preparation.failure;
    return { balancedCopyOf: file };
  }),
}));

vi.mock('../../ui/accounts/transaction-store.js', async () =>
  (await import('./transaction-store-mock.js')).mockTransactionStore(),
);

const { AppState, renderApp } = await import('./frame-harness.js');
const { openTransactionsView, storeCalls } = await import('./transactions-view-harness.js');
const { inserted } = storeCalls;
const { scanReceipt } = await import('../../ui/scanning/scan-receipt.js');
const { saveScannedReceipt } = await import('../../ui/scanning/receipt-review.js');
const { AnalyticsState } = await import('../../ui/analytics/analytics.js');
const { changeAccount } = await import('../../ui/frame/account-state.js');
const { rememberMerchantCategory } = await import('../../ui/recognition/category-memory.js');

const TESCO = TESCO_RECEIPT;
const BAKERY = BAKERY_RECEIPT;

const receiptFile = (name = 'receipt.png') => new File(['png bytes'], name, { type: 'image/png' });
const events = (name) => AnalyticsState.analyticsQueue.filter((e) => e.event_name === name);

let statuses;
beforeEach(() => {
  Object.assign(engine, { texts: [], createFailure: null, workers: [], startGate: null });
  preparation.failure = null;
  openTransactionsView([]);
  AppState.selectedReceiptFile = receiptFile();
  renderApp();
  // Every status that a later render drew, in order.
  statuses = [];
  const observer = new MutationObserver(() => {
    const line = document.querySelector('.receipt-status')?.textContent;
    if (line && statuses.at(-1) !== line) statuses.push(line);
  });
  observer.observe(document.getElementById('app'), { childList: true, subtree: true });
});

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('a scan that reads', () => {
  it('a clear receipt is read once and opens the review with its reading', async () => {
    engine.texts = [TESCO];
    await scanReceipt();
    await settle();

    expect(AppState.receiptReviewDraft).toEqual({
      amount: '2.15',
      category: 'Food',
      note: 'Tesco | VAT 0.36',
      date: '2024-03-15',
      merchant: 'Tesco',
    });
    expect(AppState.receiptReviewOpen).toBe(true);
    expect(document.querySelector('#receipt-note').value).toBe('Tesco | VAT 0.36');
    expect(AppState.receiptStatusText).toBe('Receipt scanned: Food - Tesco');
    expect(statuses).toEqual(['Reading receipt...', 'Scanning receipt: Original...', 'Receipt scanned: Food - Tesco']);
    expect(engine.workers).toHaveLength(1);
    expect(engine.workers[0].images).toEqual([AppState.selectedReceiptFile]);
    expect(engine.workers[0].terminated).toBe(1);
    expect(AppState.scanInProgress).toBe(false);
    expect(events('receipt_scan_started')[0].metadata).toEqual({ file_name: 'receipt.png', file_size: 9 });
    expect(events('receipt_scan_succeeded')[0].metadata).toEqual({
      category: 'Food',
      merchant: 'Tesco',
      amount_found: true,
      source_mode: 'original',
    });
  });

  it('a first reading without a total gets the enhanced pass, and the better reading wins', async () => {
    engine.texts = [BAKERY, TESCO];
    await scanReceipt();

    expect(statuses).toContain('Scanning receipt: Enhanced...');
    expect(engine.workers[0].images[1]).toEqual({ balancedCopyOf: AppState.selectedReceiptFile });
    expect(AppState.receiptReviewDraft.amount).toBe('2.15');
    expect(events('receipt_scan_succeeded')[0].metadata.source_mode).toBe('balanced');
  });

  it('an empty second pass loses, and the status says the total is missing', async () => {
    engine.texts = [BAKERY, ''];
    await scanReceipt();

    expect(AppState.receiptStatusText).toBe('Receipt scanned, but total not found - Other - THE OLD BAKERY');
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '', merchant: 'THE OLD BAKERY' });
    expect(events('receipt_scan_succeeded')[0].metadata).toMatchObject({
      amount_found: false,
      source_mode: 'original',
    });
  });
});

describe('a scan whose receipt is replaced before it ends', () => {
  it('reads the file held at its start, whatever the state names later', async () => {
    const first = AppState.selectedReceiptFile;
    engine.texts = [TESCO];
    const scan = scanReceipt();
    AppState.selectedReceiptFile = receiptFile('other.png');
    await scan;
    expect(engine.workers[0].images).toEqual([first]);
  });

  // As the person does it: the chip's X, then (for a new file) the chooser.
  const clearChoice = () => document.getElementById('clear-receipt-file-btn').click();
  const chooseAnother = () => {
    clearChoice();
    const input = document.getElementById('receipt-gallery-file');
    Object.defineProperty(input, 'files', { value: [receiptFile('second.png')] });
    input.dispatchEvent(new Event('change'));
  };
  const heldAnswer = () => {
    let letThrough;
    const held = new Promise((resolve) => (letThrough = resolve));
    return { held, letThrough };
  };

  it.each([
    ['another file is chosen while its worker starts', 'start', chooseAnother, 'Ready to scan: second.png'],
    ['another file is chosen during its first pass', 'pass', chooseAnother, 'Ready to scan: second.png'],
    [
      'the file is cleared during its first pass',
      'pass',
      clearChoice,
      'Take a photo or choose a receipt image to scan it',
    ],
  ])('%s: its reading never opens and nothing of it is reported', async (_case, when, replace, status) => {
    const { held, letThrough } = heldAnswer();
    if (when === 'start') engine.startGate = held;
    engine.texts = [when === 'pass' ? held.then(() => TESCO) : TESCO];
    const scan = scanReceipt();
    if (when === 'pass') await vi.waitFor(() => expect(engine.workers[0]?.images).toHaveLength(1));
    replace();
    letThrough();
    await scan;
    await settle();

    expect(AppState.receiptReviewOpen).toBe(false);
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '', note: '', merchant: '' });
    expect(document.querySelector('.receipt-status').textContent).toBe(status);
    expect(document.getElementById('scan-receipt-btn').textContent).toBe('Scan receipt');
    expect(window.alert).not.toHaveBeenCalled();
    expect([events('receipt_scan_succeeded'), events('receipt_scan_failed')]).toEqual([[], []]);
    expect(engine.workers[0].terminated).toBe(1);
  });

  it('the new file can be scanned at once; the replaced scan, ending later, leaves its reading alone', async () => {
    const { held, letThrough } = heldAnswer();
    engine.texts = [held.then(() => TESCO), BAKERY, ''];
    const first = scanReceipt();
    await vi.waitFor(() => expect(engine.workers[0]?.images).toHaveLength(1));
    chooseAnother();
    const second = scanReceipt();
    await second;
    expect(engine.workers[1].images[0].name).toBe('second.png');
    letThrough();
    await first;

    expect(AppState.receiptReviewDraft).toMatchObject({ merchant: 'THE OLD BAKERY', amount: '' });
    expect(AppState.receiptStatusText).toBe('Receipt scanned, but total not found - Other - THE OLD BAKERY');
    expect([AppState.receiptReviewOpen, AppState.scanInProgress]).toEqual([true, false]);
    expect(events('receipt_scan_succeeded')).toHaveLength(1);
    expect(engine.workers.map((worker) => worker.terminated)).toEqual([1, 1]);
  });
});

describe('a scan whose account goes before it ends', () => {
  // The recognition of the pass named waits until the test lets it answer.
  function holdPass(texts, heldIndex) {
    let answer;
    const held = new Promise((resolve) => (answer = resolve));
    engine.texts = texts.map((text, index) => (index === heldIndex ? held.then(() => text) : text));
    return () => answer();
  }

  it.each([
    ['signed out during the first pass', [TESCO], 0, null],
    ['another account during the first pass', [TESCO], 0, 'user-b'],
    ['signed out and in again as the same account', [TESCO], 0, 'user-1'],
    ['another account during the second pass', [BAKERY, TESCO], 1, 'user-b'],
    ['another account, and the pass fails', [new Error('recognition crashed')], 0, 'user-b'],
  ])('%s: the next account sees nothing of it', async (_case, texts, heldIndex, nextUser) => {
    const answer = holdPass(texts, heldIndex);
    const scan = scanReceipt();
    await vi.waitFor(() => expect(engine.workers[0]?.images).toHaveLength(heldIndex + 1));
    changeAccount(null);
    if (nextUser) changeAccount(nextUser);
    renderApp();
    answer();
    await scan;

    expect([AppState.currentUserId, AppState.receiptReviewOpen, AppState.scanInProgress]).toEqual([
      nextUser,
      false,
      false,
    ]);
    expect([AppState.selectedReceiptFile, AppState.receiptStatusText]).toEqual([null, '']);
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '', category: 'Other', note: '', merchant: '' });
    expect(window.alert).not.toHaveBeenCalled();
    expect([events('receipt_scan_succeeded'), events('receipt_scan_failed')]).toEqual([[], []]);
    expect(engine.workers[0].terminated).toBe(1);
    expect(engine.workers[0].images).toHaveLength(heldIndex + 1);
  });

  it("does not start its second pass once its account has gone, and leaves the next account's own scan alone", async () => {
    const answerA = holdPass([BAKERY], 0);
    const scanOfA = scanReceipt();
    await vi.waitFor(() => expect(engine.workers[0]?.images).toHaveLength(1));
    changeAccount('user-b');
    // B chooses its own receipt and starts its own scan meanwhile.
    const answerB = holdPass([TESCO], 0);
    AppState.selectedReceiptFile = receiptFile('b.png');
    const scanOfB = scanReceipt();
    await vi.waitFor(() => expect(engine.workers[1]?.images).toHaveLength(1));
    answerA();
    await scanOfA;
    expect([engine.workers[0].images.length, AppState.scanInProgress, AppState.receiptStatusText]).toEqual([
      1,
      true,
      'Scanning receipt: Original...',
    ]);
    answerB();
    await scanOfB;
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '2.15', merchant: 'Tesco' });
    expect([AppState.receiptReviewOpen, AppState.scanInProgress]).toEqual([true, false]);
  });
});

describe('a scan that fails', () => {
  const readable = new Error('recognition crashed');
  it.each([
    [
      'the worker cannot start',
      () => (engine.createFailure = new Error('OCR engine failed verification')),
      'OCR engine failed verification',
      0,
    ],
    ['the first recognition fails', () => (engine.texts = [readable]), 'recognition crashed', 1],
    [
      'the first pass reads only blanks and marks',
      () => (engine.texts = [' \n !? ,; \n']),
      'No readable text detected',
      1,
    ],
    ['the first pass reads nothing at all', () => (engine.texts = [undefined]), 'No readable text detected', 1],
    [
      'the enhanced copy cannot be made',
      () => {
        engine.texts = [BAKERY];
        preparation.failure = new Error('Image failed to load');
      },
      'Image failed to load',
      1,
    ],
    ['the second recognition fails', () => (engine.texts = [BAKERY, readable]), 'recognition crashed', 1],
    [
      'a failure without a message',
      () => (engine.texts = [Object.assign(new Error(''), { message: '' })]),
      'unknown',
      1,
    ],
  ])('%s', async (_case, arrange, reason, workers) => {
    AppState.receiptReviewDraft = {
      amount: '9.99',
      category: 'Rent',
      note: 'old',
      date: '2020-01-01',
      merchant: 'old',
    };
    arrange();
    await scanReceipt();

    expect(window.alert).toHaveBeenCalledWith('OCR failed. Try a clearer image.');
    expect(events('receipt_scan_failed').map((e) => e.metadata)).toEqual([{ reason }]);
    expect(AppState.receiptStatusText).toBe('Failed to read receipt');
    expect(AppState.receiptReviewDraft).toMatchObject({ amount: '', category: 'Other', note: '', merchant: '' });
    expect(AppState.receiptReviewOpen).toBe(false);
    expect(AppState.scanInProgress).toBe(false);
    expect(AppState.selectedReceiptFile).not.toBeNull();
    expect(engine.workers).toHaveLength(workers);
    for (const worker of engine.workers) expect(worker.terminated).toBe(1);
    expect(document.getElementById('scan-receipt-btn').textContent).toBe('Scan receipt');
  });

  it('without a file only the alert shows', async () => {
    AppState.selectedReceiptFile = null;
    const queued = [...AnalyticsState.analyticsQueue];
    await scanReceipt();
    expect(window.alert).toHaveBeenCalledWith('Choose a receipt image first');
    expect(AnalyticsState.analyticsQueue).toEqual(queued);
    expect(engine.workers).toHaveLength(0);
  });

  it('a press during a scan does nothing', async () => {
    engine.texts = [TESCO];
    const first = scanReceipt();
    expect(document.getElementById('scan-receipt-btn').textContent).toBe('Scanning...');
    await scanReceipt();
    await first;
    expect(engine.workers).toHaveLength(1);
    expect(events('receipt_scan_started')).toHaveLength(1);
  });
});

describe('saving the reviewed receipt', () => {
  const openReview = (draft) => {
    AppState.receiptReviewOpen = true;
    AppState.receiptReviewDraft = {
      amount: '2.15',
      category: 'Food',
      note: 'Tesco | VAT 0.36',
      date: '2024-03-15',
      merchant: 'Tesco',
      ...draft,
    };
    renderApp();
  };

  it('adds the expense, learns the merchant and reports it', async () => {
    openReview();
    AppState.currentTab = 'dashboard';
    await saveScannedReceipt();

    expect(inserted).toEqual([
      {
        type: 'expense',
        amount: 2.15,
        exactAmount: '2.15',
        category: 'Food',
        note: 'Tesco | VAT 0.36',
        date: '2024-03-15',
      },
    ]);
    expect(AppState.categoryMemory.get('tesco')).toBe('Food');
    expect(AppState.receiptStatusText).toBe('Receipt added: £2.15 \u2022 Food');
    expect(AppState).toMatchObject({
      currentTab: 'transactions',
      receiptReviewOpen: false,
      selectedReceiptFile: null,
      dataBusy: false,
    });
    expect(events('transaction_created')[0].metadata).toEqual({
      source: 'receipt',
      type: 'expense',
      category: 'Food',
      amount: 2.15,
    });
    expect(document.querySelector('.receipt-review-modal')).toBeNull();
  });

  it.each([
    ['an emptied note takes the merchant', { note: '  ' }, 'Tesco', 'tesco'],
    ['a typed note names the merchant', { note: 'Lunch with client' }, 'Lunch with client', 'lunch with client'],
    ['no merchant at all', { note: '', merchant: '', category: 'Office' }, 'Office receipt', null],
  ])('%s', async (_case, draft, note, learnedKey) => {
    openReview(draft);
    await saveScannedReceipt();
    expect(inserted[0].note).toBe(note);
    expect([...AppState.categoryMemory.keys()]).toEqual(learnedKey ? [learnedKey] : []);
  });

  // Typed into the field and sent with "Add expense", as the person does: the
  // browser's own check of the field's limits stops what it can, and the save
  // refuses the rest (an amount of zero passes the field's check).
  it.each([
    ['0', 'the save'],
    ['0.00', 'the save'],
    ['-5', 'the browser'],
    ['', 'the browser'],
    ['abc', 'the browser'],
  ])('amount %j is stopped by %s and nothing is sent', async (typed, stoppedBy) => {
    openReview();
    const field = document.getElementById('receipt-amount');
    field.value = typed;
    field.dispatchEvent(new Event('input'));
    document.getElementById('add-receipt-btn').click();
    await settle();
    const bySave = stoppedBy === 'the save';
    expect([window.alert.mock.calls, field.validity.valid]).toEqual([bySave ? [['Enter a valid amount']] : [], bySave]);
    expect(inserted).toEqual([]);
    expect(AppState.receiptReviewOpen).toBe(true);
  });

  it('a refused insert keeps the dialog and the draft, and learns nothing', async () => {
    rememberMerchantCategory('Shell', 'Fuel');
    storeCalls.failure = { message: 'new row violates row-level security policy', code: '42501' };
    openReview();
    const draft = { ...AppState.receiptReviewDraft };
    await saveScannedReceipt();

    expect(window.alert).toHaveBeenCalledWith('Failed to add receipt');
    expect(AppState.receiptReviewOpen).toBe(true);
    expect(AppState.receiptReviewDraft).toEqual(draft);
    expect([...AppState.categoryMemory.keys()]).toEqual(['shell']);
    expect(events('transaction_created')).toEqual([]);
    expect(document.querySelector('.receipt-review-modal')).not.toBeNull();
  });

  it('an error object shows its own message', async () => {
    storeCalls.failure = new Error('User is not authenticated');
    openReview();
    await saveScannedReceipt();
    expect(window.alert).toHaveBeenCalledWith('User is not authenticated');
  });

  it('a second press while saving saves nothing more', async () => {
    openReview();
    const first = saveScannedReceipt();
    await saveScannedReceipt();
    await first;
    expect(inserted).toHaveLength(1);
  });

  it('the fields copy into the draft without rendering; markup in the draft stays text', async () => {
    openReview({ note: '"><img src=x onerror="window.__ran=1">' });
    expect(document.querySelector('#receipt-note').value).toBe('"><img src=x onerror="window.__ran=1">');
    expect(document.querySelector('.receipt-review-modal img')).toBeNull();
    const note = document.querySelector('#receipt-note');
    note.value = 'Costa | coffee';
    note.dispatchEvent(new Event('input'));
    expect(AppState.receiptReviewDraft).toMatchObject({ note: 'Costa | coffee', merchant: 'Costa' });
    expect(document.querySelector('#receipt-note')).toBe(note);
    document.getElementById('cancel-receipt-btn').click();
    expect(AppState.receiptReviewOpen).toBe(false);
    expect(AppState.receiptReviewDraft.note).toBe('Costa | coffee');
  });
});
