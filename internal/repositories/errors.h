#pragma once

// The failures of the repositories that callers tell apart, apart from the repositories
// themselves: a handler branches on them without knowing the pool or a table.

#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::repositories {

// The CHECK that refuses a place naming itself as its parent.
inline constexpr std::string_view kNotOwnParentConstraint = "place_not_own_parent";

// True exactly for the server's own error with SQLSTATE 23503 (foreign key violation).
bool IsFKViolationError(const base::Error& err);
// True exactly for the server's own error with SQLSTATE 23505 (unique violation).
bool IsDuplicateKeyError(const base::Error& err);
// True exactly for the server's own error with SQLSTATE 23514 raised by the named CHECK.
bool IsCheckViolation(const base::Error& err, std::string_view constraint);

}  // namespace cubbyhold::repositories
