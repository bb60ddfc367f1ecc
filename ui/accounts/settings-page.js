// The settings view: business details, the CSV export and sign-out. Its
// fields show the values in force, or what was typed over them and not yet
// saved, which lives in AppState's settings draft until the save.
import { AppState } from '../frame/state.js';
import { escapeAttribute } from '../frame/escape.js';
import { storeBusinessName, storeCurrency, storeTheme, applyThemeClass } from '../frame/preferences.js';
import { trackEvent } from '../analytics/analytics.js';
import { renderField, renderOptions, BUSINESS_NAME_LIMITS } from '../frame/field-markup.js';
import { runDataWrite, alertFailure } from '../frame/data-write.js';
import { saveProfile, profileChange } from './profile-store.js';
import { logOut } from './session.js';
import { exportTransactionsCsv } from './csv-export.js';
import { FileWriteError } from './save-text-file.js';
import { failureMessage } from '../frame/failure-message.js';
import { sameAccountCheck } from '../frame/account-state.js';
import { copyFieldsIntoDraft } from '../frame/draft-fields.js';

const CURRENCY_OPTIONS = [
  { value: 'GBP', text: 'GBP' },
  { value: 'EUR', text: 'EUR' },
  { value: 'USD', text: 'USD' },
];

const THEME_OPTIONS = [
  { value: 'dark', text: 'Dark' },
  { value: 'light', text: 'Light' },
];

const DRAFT_FIELD_IDS = { businessName: 'business-name', currency: 'currency', theme: 'app-theme' };

function valuesInForce() {
  return { businessName: AppState.businessName, currency: AppState.currentCurrency, theme: AppState.currentTheme };
}

function renderSettingsForm() {
  // Only what was typed stands in for the values in force.
  const shown = { ...valuesInForce(), ...AppState.settingsDraft };
  return (
    '<form id="settings-form" class="settings-form">' +
    renderField(
      'business-name',
      'Business name',
      `<input id="business-name" name="business-name" type="text" ${BUSINESS_NAME_LIMITS} ` +
        `placeholder="Example: KELBRIDGE" value="${escapeAttribute(shown.businessName)}" />`,
    ) +
    renderField(
      'currency',
      'Currency',
      `<select id="currency" name="currency">${renderOptions(CURRENCY_OPTIONS, shown.currency)}</select>`,
    ) +
    renderField(
      'app-theme',
      'Theme',
      `<select id="app-theme" name="app-theme">${renderOptions(THEME_OPTIONS, shown.theme)}</select>`,
    ) +
    '<div class="form-actions"><button type="submit" class="primary-btn">Save settings</button></div>' +
    '</form>'
  );
}

export function renderSettingsPage() {
  return (
    '<section class="page-header"><div><h2>Settings</h2><p>Business details and data tools</p></div></section>' +
    '<section class="panel settings-panel">' +
    '<div class="panel-header"><h3>Business settings</h3></div>' +
    renderSettingsForm() +
    '<div class="settings-divider"></div>' +
    '<div class="panel-header"><h3>Data management</h3></div>' +
    '<div class="data-actions"><button type="button" id="export-csv-btn" class="secondary-btn">Export CSV</button></div>' +
    '<p class="settings-help">Export all transactions as a CSV file you can open in Excel, Numbers, or Google Sheets.</p>' +
    '<div class="settings-divider"></div>' +
    '<div class="panel-header"><h3>Account</h3></div>' +
    '<div class="data-actions"><button type="button" id="logout-btn" class="ghost-btn danger">Log out</button></div>' +
    '</section>'
  );
}

async function submitSettingsForm(event) {
  event.preventDefault();
  const fields = Object.values(DRAFT_FIELD_IDS).map((id) => document.getElementById(id));
  if (fields.some((field) => !field)) return;
  const [nameField, currencyField, themeField] = fields;
  const change = profileChange({ business_name: nameField.value.trim(), currency: currencyField.value });
  // From here the typed values are the ones in force, whatever the save's answer.
  AppState.settingsDraft = null;
  AppState.businessName = nameField.value.trim();
  AppState.currentCurrency = currencyField.value;
  AppState.currentTheme = themeField.value === 'light' ? 'light' : 'dark';
  // Kept on the device before the profile is saved, so a failed save leaves them.
  storeBusinessName(AppState.businessName);
  storeCurrency(AppState.currentCurrency);
  storeTheme(AppState.currentTheme);
  applyThemeClass();
  await runDataWrite(
    () => saveProfile(change),
    alertFailure('Failed to save settings'),
    () => {
      trackEvent(
        'settings_saved',
        {
          theme: AppState.currentTheme,
          currency: AppState.currentCurrency,
          has_business_name: AppState.businessName !== '',
        },
        'settings',
      );
      window.alert('Settings saved');
    },
  );
}

const EXPORT_FAILED = 'Failed to export CSV';

// A failed write says so with the host's reason; a dialog that could not be
// shown speaks for itself.
function exportFailureText(failure) {
  if (!(failure instanceof FileWriteError)) return failureMessage(failure, EXPORT_FAILED);
  return failure.message ? `${EXPORT_FAILED}: ${failure.message}` : EXPORT_FAILED;
}

// No busy panel and no render: the page stays as it is while the dialog is
// open. The export is its account's work: a dialog answered after that
// account has gone writes nothing, and the next account hears nothing of it.
async function exportCsv() {
  const stillSameAccount = sameAccountCheck();
  const transactionCount = AppState.loadedTransactions.length;
  try {
    const saved = await exportTransactionsCsv(stillSameAccount);
    if (!saved || !stillSameAccount()) return;
    trackEvent('csv_exported', { transaction_count: transactionCount }, 'settings');
    window.alert('CSV exported successfully');
  } catch (failure) {
    console.error(failure);
    if (stillSameAccount()) window.alert(exportFailureText(failure));
  }
}

export function bindSettingsPage() {
  copyFieldsIntoDraft(DRAFT_FIELD_IDS, () => (AppState.settingsDraft ??= {}));
  document.getElementById('settings-form')?.addEventListener('submit', submitSettingsForm);
  document.getElementById('export-csv-btn')?.addEventListener('click', exportCsv);
  document.getElementById('logout-btn')?.addEventListener('click', () => logOut());
}
