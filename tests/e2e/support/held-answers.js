/**
 * Delays the answers of the page's requests that `matches(url)` picks: each
 * one reaches the backend at once, and its answer is kept until `release()`,
 * the way a slow network would deliver it late. Only the first `times` are
 * held; later ones go through as usual.
 */
export async function holdAnswers(page, matches, { times = Infinity } = {}) {
  let open;
  const released = new Promise((resolve) => (open = resolve));
  const delivered = [];
  const held = [];
  const handler = (route) => {
    if (held.length >= times) return route.fallback();
    held.push(route.request().url());
    const delivery = (async () => {
      const response = await route.fetch();
      await released;
      await route.fulfill({ response });
    })();
    delivered.push(delivery);
    return delivery;
  };
  await page.route(matches, handler);
  return {
    held,
    async release() {
      open();
      await Promise.all(delivered);
      await page.unroute(matches, handler);
    },
  };
}

/** Matches the REST reads of one user's rows of a table. */
export function readsOfUser(table, column, userId) {
  return (url) => url.pathname.endsWith(`/rest/v1/${table}`) && url.searchParams.get(column) === `eq.${userId}`;
}
