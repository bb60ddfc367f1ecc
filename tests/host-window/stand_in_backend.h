#pragma once

#include <string>

#include "live_app.h"

namespace tallyvane::testing {

// A stand-in for the backend that answers in the page, so that a window test
// of the page's layout needs no backend port (the end-to-end layer holds the
// one the built UI speaks to). It signs in any address, answers the ledger
// read with `rows` (a script expression of an array, which may use `userId`
// and `day(n)`, the date n days before today), and stores an edit.
std::string stand_in_backend(const std::string& rows);

// Puts the stand-in in place and signs in through the sign-in screen; returns
// once the signed-in page shows.
void sign_in_with(LiveApp& live, const std::string& rows);

// Empties the page's storage when the test's steps end, so that the next
// window starts signed out.
struct SignedOutAfter {
  LiveApp& live;
  ~SignedOutAfter() { live.eval("localStorage.clear(); return true;"); }
};

}  // namespace tallyvane::testing
