/*
 * Classifies errors by kind and SQLSTATE, never by message text.
 */
#include "internal/repositories/errors.h"

namespace cubbyhold::repositories {

namespace {

// Both must match: an error of another kind is refused even with an equal sqlstate.
bool IsServerError(const base::Error& err, std::string_view sqlstate) {
  return err.kind == base::ErrorKind::kDatabase && err.sqlstate == sqlstate;
}

}  // namespace

bool IsFKViolationError(const base::Error& err) { return IsServerError(err, "23503"); }

bool IsDuplicateKeyError(const base::Error& err) { return IsServerError(err, "23505"); }

// A 23514 from a different CHECK gives false.
bool IsCheckViolation(const base::Error& err, std::string_view constraint) {
  return IsServerError(err, "23514") && err.constraint == constraint;
}

}  // namespace cubbyhold::repositories
