#include "stand_in_backend.h"

#include <gtest/gtest.h>

namespace tallyvane::testing {

using nlohmann::json;

std::string stand_in_backend(const std::string& rows) {
  return R"(
  const part = (value) => btoa(JSON.stringify(value)).replace(/=+$/, '').replace(/\+/g, '-').replace(/\//g, '_');
  const userId = '5a1e0c3b-6f2d-4b8e-9c71-2d4f6a8b0c1e';
  const email = 'window@example.com';
  const expiresAt = Math.floor(Date.now() / 1000) + 86400;
  const user = {id: userId, aud: 'authenticated', role: 'authenticated', email, app_metadata: {}, user_metadata: {},
                created_at: new Date().toISOString()};
  const token = part({alg: 'HS256', typ: 'JWT'}) + '.' +
                part({sub: userId, email, role: 'authenticated', aud: 'authenticated', exp: expiresAt}) +
                '.c2lnbmF0dXJl';
  const session = {access_token: token, token_type: 'bearer', expires_in: 86400, expires_at: expiresAt,
                   refresh_token: 'stand-in', user};
  const today = new Date();
  const day = (n) => {
    const date = new Date(today.getFullYear(), today.getMonth(), today.getDate() - n);
    return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
  };
  const rows = ()" +
         rows + R"();
  const profile = {id: userId, business_name: 'Window Test Ltd', currency: 'GBP', created_at: today.toISOString()};
  const answer = (body, status = 200) =>
    new Response(body === undefined ? null : JSON.stringify(body),
                 {status, headers: {'content-type': 'application/json'}});
  window.fetch = async (input, init = {}) => {
    const url = new URL(typeof input === 'string' ? input : input.url);
    const method = (init.method ?? input.method ?? 'GET').toUpperCase();
    if (url.pathname === '/auth/v1/token' || url.pathname === '/auth/v1/signup') return answer(session);
    if (url.pathname === '/auth/v1/user') return answer(user);
    if (url.pathname === '/rest/v1/transactions') {
      if (method === 'GET') return answer(rows);
      if (method === 'PATCH') {
        const row = rows.find((r) => `eq.${r.id}` === url.searchParams.get('id'));
        const change = JSON.parse(init.body);
        // An amount comes as its decimal text, as the backend takes it.
        Object.assign(row, change, {amount: Number(change.amount ?? row.amount)});
        return answer([row]);
      }
    }
    if (method === 'GET' && url.pathname === '/rest/v1/profiles') return answer([profile]);
    return answer(undefined, 201);
  };
  return true;)";
}

void sign_in_with(LiveApp& live, const std::string& rows) {
  ASSERT_EQ(live.eval(stand_in_backend(rows)), json(true));
  ASSERT_EQ(live.eval(R"(
    document.getElementById('auth-email').value = 'window@example.com';
    document.getElementById('auth-password').value = 'a password';
    document.querySelector('.auth-submit-btn').click();
    return true;)"),
            json(true));
  ASSERT_TRUE(live.wait_until([&] {
    const auto shown = live.eval(
        "return document.querySelector('.app-shell .sidebar') !== null && "
        "!document.querySelector('main > .panel h2')?.textContent.startsWith('Loading');");
    return shown && *shown == true;
  })) << "the signed-in page never showed";
}

}  // namespace tallyvane::testing
