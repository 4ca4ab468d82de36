#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::services::env {

// One KEY=value line of a configuration file, the key as written.
struct DotenvEntry {
  std::string key;
  std::string value;
};

// Parses dotenv text. Each line is one of:
//   - blank, or a comment whose first non-blank character is "#": ignored;
//   - KEY=value, optionally preceded by "export" and blanks (shell files can be reused).
// Blanks (spaces, tabs) around the key and around the value are dropped, and a "\r" before the
// line break is ignored. A key is letters, digits, "_", "." and "-". The value is one of:
//   - '...': taken literally;
//   - "...": with the escapes \n, \r, \t, \", \\ and \' resolved; any other backslash stays;
//   - unquoted: up to a "#" that follows a blank (the rest is a comment), so "pa#ss" keeps its
//     "#"; nothing inside is special.
// After a closing quote only blanks and a "#" comment may follow. Quoted values end on their
// own line, and "$NAME" is never expanded. A malformed line (no "=", an empty or invalid key,
// an unterminated quote, text after the closing quote) fails with "<source>:<line>: <reason>".
base::Result<std::vector<DotenvEntry>> ParseDotenv(std::string_view text, std::string_view source);

// Reads the whole file and parses it; failures name the path.
base::Result<std::vector<DotenvEntry>> ReadDotenv(const std::string& path);

}  // namespace cubbyhold::services::env
