/** Calls an exported function of one of the page's own modules and answers its result. */
export function callInPage(page, modulePath, name, ...args) {
  return page.evaluate(
    async ([path, fn, callArgs]) => (await window.importModule(path))[fn](...callArgs),
    [modulePath, name, args],
  );
}

/** Starts the call without waiting for it, as an event handler of the app would. */
export function startInPage(page, modulePath, name) {
  return page.evaluate(
    async ([path, fn]) => {
      (await window.importModule(path))[fn]();
    },
    [modulePath, name],
  );
}

export const logOutInPage = (page) => callInPage(page, '/ui/accounts/session.js', 'logOut');

export const storedPreferences = (page) =>
  page.evaluate(() => ({
    businessName: localStorage.getItem('quillfern-business-name'),
    currency: localStorage.getItem('quillfern-currency'),
    theme: localStorage.getItem('quillfern-theme'),
  }));
