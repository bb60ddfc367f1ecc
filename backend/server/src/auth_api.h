// The auth endpoints under /auth/v1: sign-up, the password and refresh-token
// grants, recovery and its link, the current user and sign-out, answering in the shapes
// that the hosted auth service uses.
#pragma once

#include <map>
#include <string>

#include "app.h"

namespace tallyvane::backend::auth {

struct AuthRequest {
  std::string method;
  std::string body;
  std::map<std::string, std::string> query;
  std::string authorization;  // the Authorization header, as sent
  std::string api_version;    // the X-Supabase-Api-Version header, as sent
};

Reply signup(App& app, const AuthRequest& request);
Reply token(App& app, const AuthRequest& request);
Reply recover(App& app, const AuthRequest& request);
// GET: the recovery link from the mail; POST: the same token as JSON.
Reply verify_link(App& app, const AuthRequest& request);
Reply verify(App& app, const AuthRequest& request);
Reply user(App& app, const AuthRequest& request);
Reply logout(App& app, const AuthRequest& request);

// An error answer for a request that never reached an endpoint (unknown
// path, oversized body), in the same shape the endpoints use.
Reply error_reply(const AuthRequest& request, int status, const std::string& code,
                  const std::string& message);

}  // namespace tallyvane::backend::auth
