#pragma once

#include <cstdint>
#include <string_view>

#include "internal/base/result.h"

namespace cubbyhold::base {

// Reads a signed 64-bit integer literal as configuration values are written: an optional sign,
// then decimal, hexadecimal after "0x", octal after "0o" or a bare leading "0", binary after
// "0b" (prefix letters in either case), with "_" allowed only between digits or after the
// prefix. Failures name the text and the reason, e.g.
// strconv.ParseInt: parsing "abc": invalid syntax (or: value out of range).
base::Result<int64_t> ParseInt(std::string_view text);

// Reads a signed 64-bit decimal integer: an optional sign, then decimal digits only. Form
// fields and path parameters use it; the error texts are those of ParseInt.
base::Result<int64_t> ParseDecimalInt(std::string_view text);

}  // namespace cubbyhold::base
