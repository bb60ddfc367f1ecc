import { AppState } from '../frame/state.js';
import { renderApp } from '../frame/render.js';
import { escapeHtml, escapeAttribute } from '../frame/escape.js';
import { logIn, registerAccount, sendPasswordResetEmail } from './session.js';
import { loadAppData } from './load-app-data.js';
import { failureMessage } from '../frame/failure-message.js';
import { EMAIL_LIMITS, NEW_PASSWORD_LIMITS } from '../frame/field-markup.js';

/** @typedef {'login'|'register'|'reset'} AuthMode */

export const AUTH_MODE_TEXTS = {
  login: {
    heading: 'Log in',
    text: 'Sign in to continue tracking your business.',
    submit: 'Log in',
    toggle: 'New here? Register now',
  },
  register: {
    heading: 'Create your account',
    text: 'Register in a minute and start logging transactions today.',
    submit: 'Create account',
    toggle: 'Back to log in',
  },
  reset: {
    heading: 'Reset password',
    text: 'Enter your email and we will send you a password reset link.',
    submit: 'Send reset email',
    toggle: 'Back to log in',
  },
};

const AUTH_POINTS = ['Fast receipt capture', 'Simple expense tracking', 'Clean mobile dashboard'];

function renderAuthHero() {
  return (
    '<div class="auth-hero"><div class="auth-badge">Tallyvane</div>' +
    '<h1>Track business money without spreadsheets.</h1>' +
    '<p class="auth-lead">Tallyvane helps small businesses log cash flow, scan receipts, review categories, and keep a simple local-first dashboard.</p>' +
    `<div class="auth-points">${AUTH_POINTS.map((point) => `<span>${point}</span>`).join('')}</div></div>`
  );
}

function renderPasswordPart(mode) {
  if (mode === 'reset') {
    return '<p class="auth-helper">Use the email you registered with. We will send the reset instructions there.</p>';
  }
  // Only a new password is held to the backend's minimum; one chosen before stays usable.
  const limits = mode === 'register' ? ` ${NEW_PASSWORD_LIMITS}` : '';
  return (
    '<div class="field"><label for="auth-password">Password</label>' +
    '<input id="auth-password" name="password" type="password" placeholder="Your password" ' +
    `value="${escapeAttribute(AppState.authPasswordText)}"${limits} required /></div>`
  );
}

export function renderAuthScreen() {
  const mode = AppState.authScreenMode;
  const texts = AUTH_MODE_TEXTS[mode] ?? AUTH_MODE_TEXTS.login;
  const forgotLink =
    mode === 'login'
      ? '<button type="button" id="forgot-password-btn" class="auth-link-btn">Forgot your password?</button>'
      : '';
  const errorBox = AppState.authError ? `<div class="auth-error">${escapeHtml(AppState.authError)}</div>` : '';
  return (
    '<section class="auth-screen"><div class="auth-card">' +
    renderAuthHero() +
    `<div class="auth-header"><h2>${texts.heading}</h2><p>${texts.text}</p></div>` +
    '<form id="auth-form" class="auth-form">' +
    '<div class="field"><label for="auth-email">Email</label>' +
    `<input id="auth-email" name="email" type="email" ${EMAIL_LIMITS} placeholder="you@business.co.uk" ` +
    `value="${escapeAttribute(AppState.authEmailText)}" required /></div>` +
    renderPasswordPart(mode) +
    forgotLink +
    errorBox +
    '<div class="auth-actions">' +
    `<button type="submit" class="primary-btn auth-submit-btn">${texts.submit}</button>` +
    `<button type="button" id="toggle-auth-mode-btn" class="ghost-btn">${texts.toggle}</button>` +
    '</div></form></div></section>'
  );
}

function showAuthError(message) {
  AppState.authError = message;
  renderApp();
}

async function submitAuthForm(event) {
  event.preventDefault();
  const mode = AppState.authScreenMode;
  const email = (document.getElementById('auth-email')?.value ?? '').trim();
  const password = mode === 'reset' ? '' : (document.getElementById('auth-password')?.value ?? '').trim();
  if (!email) return showAuthError('Enter your email');
  if (mode !== 'reset' && !password) return showAuthError('Enter email and password');

  AppState.authBusy = true;
  AppState.authError = '';
  renderApp();
  try {
    if (mode === 'reset') {
      await sendPasswordResetEmail(email);
      AppState.authBusy = false;
      AppState.authScreenMode = 'login';
      AppState.authPasswordText = '';
      window.alert('Password reset email sent');
      renderApp();
      return;
    }
    if (mode === 'register') await registerAccount(email, password);
    else await logIn(email, password);
    AppState.authBusy = false;
    AppState.authPasswordText = '';
    await loadAppData();
  } catch (failure) {
    AppState.authBusy = false;
    showAuthError(failureMessage(failure, 'Authentication failed'));
  }
}

function switchMode(mode) {
  AppState.authScreenMode = mode;
  AppState.authError = '';
  AppState.authPasswordText = '';
  renderApp();
}

export function bindAuthScreen() {
  document.getElementById('auth-email')?.addEventListener('input', (event) => {
    AppState.authEmailText = event.target.value;
  });
  document.getElementById('auth-password')?.addEventListener('input', (event) => {
    AppState.authPasswordText = event.target.value;
  });
  document.getElementById('auth-form')?.addEventListener('submit', submitAuthForm);
  document.getElementById('toggle-auth-mode-btn')?.addEventListener('click', () => {
    switchMode(AppState.authScreenMode === 'login' ? 'register' : 'login');
  });
  document.getElementById('forgot-password-btn')?.addEventListener('click', () => switchMode('reset'));
}
