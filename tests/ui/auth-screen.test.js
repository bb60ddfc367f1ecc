import { describe, it, expect, beforeEach, vi } from 'vitest';

// A stub of the backend client's auth calls: each test sets the answers.
const auth = {
  signInWithPassword: vi.fn(),
  signUp: vi.fn(),
  resetPasswordForEmail: vi.fn(),
};
const upserts = [];
vi.mock('../../ui/frame/backend-client.js', () => ({
  backendClient: {
    auth,
    from: (table) => ({
      upsert: async (row) => {
        upserts.push({ table, row });
        return { error: null };
      },
    }),
  },
}));
const loadAppData = vi.fn(async () => {});
vi.mock('../../ui/accounts/load-app-data.js', async (original) => ({
  ...(await original()),
  loadAppData: (...args) => loadAppData(...args),
}));

const { setUpPage, AppState, renderApp } = await import('./frame-harness.js');

const $ = (id) => document.getElementById(id);
const text = (el) => el?.textContent.trim();
function type(id, value) {
  $(id).value = value;
  $(id).dispatchEvent(new Event('input'));
}
async function submit() {
  $('auth-form').dispatchEvent(new Event('submit', { cancelable: true }));
  await vi.waitFor(() => expect(AppState.authBusy).toBe(false));
}

let app;
beforeEach(() => {
  vi.clearAllMocks();
  upserts.length = 0;
  app = setUpPage();
  AppState.authBusy = false;
  window.alert = vi.fn();
  renderApp();
});

describe('sign-in screen modes', () => {
  it.each([
    ['login', 'Log in', 'Log in', 'New here? Register now', true, true],
    ['register', 'Create your account', 'Create account', 'Back to log in', true, false],
    ['reset', 'Reset password', 'Send reset email', 'Back to log in', false, false],
  ])('%s mode', (mode, heading, submitText, toggleText, hasPassword, hasForgot) => {
    AppState.authScreenMode = mode;
    renderApp();
    expect(text(app.querySelector('.auth-header h2'))).toBe(heading);
    expect(text(app.querySelector('.auth-submit-btn'))).toBe(submitText);
    expect(text($('toggle-auth-mode-btn'))).toBe(toggleText);
    expect($('auth-password') !== null).toBe(hasPassword);
    expect(app.querySelector('.auth-helper') !== null).toBe(!hasPassword);
    expect($('forgot-password-btn') !== null).toBe(hasForgot);
    expect(text(app.querySelector('.auth-hero h1'))).toBe('Track business money without spreadsheets.');
  });

  it('mode changes: login → register → login → reset → login, clearing error and password', () => {
    const path = [];
    type('auth-email', 'a@b.co');
    type('auth-password', 'secret');
    AppState.authError = 'old';
    $('toggle-auth-mode-btn').click();
    path.push(AppState.authScreenMode);
    $('toggle-auth-mode-btn').click();
    path.push(AppState.authScreenMode);
    $('forgot-password-btn').click();
    path.push(AppState.authScreenMode);
    $('toggle-auth-mode-btn').click();
    path.push(AppState.authScreenMode);
    expect(path).toEqual(['register', 'login', 'reset', 'login']);
    expect(AppState.authError).toBe('');
    expect($('auth-password').value).toBe('');
    expect($('auth-email').value).toBe('a@b.co');
  });

  it('typed text is kept in state without rendering, and comes back after a render', () => {
    const before = app.firstElementChild;
    type('auth-email', 'x"<y>@example.com');
    expect(app.firstElementChild).toBe(before);
    renderApp();
    expect($('auth-email').value).toBe('x"<y>@example.com');
  });

  it('an error holding markup is shown as text', () => {
    AppState.authError = '<img src=x onerror=alert(1)>';
    renderApp();
    expect(app.querySelector('.auth-error img')).toBeNull();
    expect(text(app.querySelector('.auth-error'))).toBe('<img src=x onerror=alert(1)>');
  });
});

describe('submitting', () => {
  it.each([
    ['login', '  ', 'pw', 'Enter your email'],
    ['login', 'a@b.co', '   ', 'Enter email and password'],
    ['register', 'a@b.co', '', 'Enter email and password'],
    ['reset', '', '', 'Enter your email'],
  ])('%s with email %j and password %j shows %j and sends nothing', async (mode, email, password, message) => {
    AppState.authScreenMode = mode;
    renderApp();
    type('auth-email', email);
    if ($('auth-password')) type('auth-password', password);
    await submit();
    expect(text(app.querySelector('.auth-error'))).toBe(message);
    expect(auth.signInWithPassword).not.toHaveBeenCalled();
    expect(auth.signUp).not.toHaveBeenCalled();
    expect(auth.resetPasswordForEmail).not.toHaveBeenCalled();
  });

  it('log-in sends trimmed texts, shows the session-check panel meanwhile, then loads data', async () => {
    let answer;
    auth.signInWithPassword.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    type('auth-email', '  owner@shop.co  ');
    type('auth-password', ' pw123456 ');
    $('auth-form').dispatchEvent(new Event('submit', { cancelable: true }));
    expect(text(app.querySelector('.panel p'))).toBe('Checking your session');
    answer({ data: { user: { id: 'u1' }, session: {} }, error: null });
    await vi.waitFor(() => expect(loadAppData).toHaveBeenCalledTimes(1));
    expect(auth.signInWithPassword).toHaveBeenCalledWith({ email: 'owner@shop.co', password: 'pw123456' });
    expect(AppState.currentUserId).toBe('u1');
    expect(AppState.authPasswordText).toBe('');
  });

  it('a refused log-in shows the error message and keeps what was typed', async () => {
    const error = Object.assign(new Error('Invalid login credentials'), { name: 'AuthApiError', status: 400 });
    auth.signInWithPassword.mockResolvedValue({ data: { user: null, session: null }, error });
    type('auth-email', 'owner@shop.co');
    type('auth-password', 'wrong');
    await submit();
    expect(text(app.querySelector('.auth-error'))).toBe('Invalid login credentials');
    expect($('auth-email').value).toBe('owner@shop.co');
    expect($('auth-password').value).toBe('wrong');
    expect(AppState.authScreenMode).toBe('login');
    expect(loadAppData).not.toHaveBeenCalled();
  });

  it('a registration with a session upserts the profile from the local values', async () => {
    AppState.authScreenMode = 'register';
    AppState.businessName = 'Fern & Co';
    AppState.currentCurrency = '';
    renderApp();
    auth.signUp.mockResolvedValue({ data: { user: { id: 'u2' }, session: { access_token: 't' } }, error: null });
    type('auth-email', 'new@shop.co');
    type('auth-password', 'long-password');
    await submit();
    expect(upserts).toEqual([{ table: 'profiles', row: { id: 'u2', business_name: 'Fern & Co', currency: 'GBP' } }]);
    expect(AppState.currentUserId).toBe('u2');
  });

  it('a registration without a session signs nobody in and writes no profile', async () => {
    AppState.authScreenMode = 'register';
    renderApp();
    auth.signUp.mockResolvedValue({ data: { user: { id: 'u3' }, session: null }, error: null });
    type('auth-email', 'new@shop.co');
    type('auth-password', 'long-password');
    await submit();
    expect(AppState.currentUserId).toBeNull();
    expect(upserts).toEqual([]);
  });

  it('a sent reset mail alerts, returns to login mode, keeps the e-mail', async () => {
    AppState.authScreenMode = 'reset';
    renderApp();
    auth.resetPasswordForEmail.mockResolvedValue({ data: {}, error: null });
    type('auth-email', 'owner@shop.co');
    await submit();
    expect(auth.resetPasswordForEmail).toHaveBeenCalledWith('owner@shop.co');
    expect(window.alert).toHaveBeenCalledWith('Password reset email sent');
    expect(AppState.authScreenMode).toBe('login');
    expect($('auth-email').value).toBe('owner@shop.co');
  });
});
