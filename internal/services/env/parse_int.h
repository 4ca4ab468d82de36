#pragma once

#include <cstdint>
#include <string_view>

#include "internal/models/result.h"

namespace cubbyhold::services::env {

// Reads an integer literal the way Go's strconv.ParseInt(s, 0, 64) does: an optional sign, then
// decimal, hexadecimal after "0x", octal after "0o" or a bare leading "0", binary after "0b"
// (prefix letters in either case), with "_" allowed only between digits or after the prefix.
// The error text is that parser's own, e.g. strconv.ParseInt: parsing "abc": invalid syntax.
models::Result<int64_t> ParseInt(std::string_view text);

// Reads text as strconv.ParseInt(s, 10, 64) does: an optional sign, then decimal digits only.
// Form fields use it; the error texts are those of ParseInt.
models::Result<int64_t> ParseDecimalInt(std::string_view text);

}  // namespace cubbyhold::services::env
