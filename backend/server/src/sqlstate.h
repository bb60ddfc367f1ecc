// What a database error code says about trying again.
#pragma once

#include <string_view>

namespace tallyvane::backend {

// Whether `sqlstate` names a condition that passes on its own: the database
// out of disk, memory or connections, unreachable, shutting down or starting
// up, a statement cancelled by its timeout, a serialization failure or a
// deadlock. The request may be tried again shortly, and nothing it asked for
// failed on its merits, so the auth endpoints answer 503: a client keeps its
// session and retries, where a 500 on refresh would sign its user out.
bool transient_sqlstate(std::string_view sqlstate);

// Whether `sqlstate` says the database aborted the transaction to settle a
// conflict with another one (a deadlock, a serialization failure): the
// other has its way by then, so the same work run again may well succeed.
bool conflict_sqlstate(std::string_view sqlstate);

// Whether `sqlstate` is the server ending the session (class 57P0: a
// shutdown, a crash, a dropped database, an idle timeout): a statement in
// flight then may or may not have taken effect.
bool session_ended_sqlstate(std::string_view sqlstate);

}  // namespace tallyvane::backend
