#pragma once

#include <string>
#include <string_view>

#include "internal/base/result.h"
#include "internal/models/timestamp.h"

namespace cubbyhold::helpers {

// The response form of a time: "YYYY-MM-DD hh:mm:ss", the wall clock of the time's zone (its
// IANA zone when set, else its offset). A fraction of a second is dropped, toward the past.
std::string FormatTime(const models::Timestamp& t);

// The same wall clock as RFC 3339, "YYYY-MM-DDThh:mm:ss" and the offset ("Z" for UTC).
std::string FormatRFC3339(const models::Timestamp& t);

// The calendar date of the moment in UTC, "YYYY-MM-DD", as download file names carry it.
std::string UtcDate(std::chrono::system_clock::time_point t);

// Reads an RFC 3339 date-time: YYYY-MM-DDThh:mm:ss, an optional fraction ("." and digits,
// kept to the microsecond, the rest dropped), then "Z" or +hh:mm / -hh:mm. Every field has its
// fixed width, the "T" and "Z" are upper case, and the date must exist. The result keeps the
// offset that was written. An error quotes the input and names the element it expected, in
// the layout's reference notation: parsing time "2024-13-01T00:00:00Z": month out of range, or
// parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006".
base::Result<models::Timestamp> ParseRFC3339(std::string_view text);

}  // namespace cubbyhold::helpers
