#include "internal/services/env/dotenv.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "internal/base/text.h"

namespace cubbyhold::services::env {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsKeyChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '-';
}

std::string_view TrimBlanks(std::string_view s) { return base::TrimAny(s, " \t"); }

// What may follow a closing quote: blanks, then nothing or a comment.
bool OnlyCommentLeft(std::string_view rest) {
  rest = TrimBlanks(rest);
  return rest.empty() || rest.front() == '#';
}

// The value part of a line, after "=". Returns the reason when malformed.
base::Result<std::string> ParseValue(std::string_view raw) {
  // raw keeps its leading blanks because the unquoted case below compares its start with that of v
  // to learn whether any were dropped.
  std::string_view v = raw;
  while (!v.empty() && IsBlank(v.front())) v.remove_prefix(1);
  if (v.empty()) return std::string();

  if (v.front() == '\'') {
    size_t close = v.find('\'', 1);
    if (close == std::string_view::npos) return base::MakeError("unterminated quoted value");
    if (!OnlyCommentLeft(v.substr(close + 1))) {
      return base::MakeError("unexpected text after closing quote");
    }
    // Index 0 is the opening quote, so close - 1 characters lie between the quotes: for 'ab' close
    // is 3 and two are taken.
    return std::string(v.substr(1, close - 1));
  }

  if (v.front() == '"') {
    std::string out;
    for (size_t i = 1; i < v.size(); ++i) {
      char c = v[i];
      if (c == '"') {
        if (!OnlyCommentLeft(v.substr(i + 1))) {
          return base::MakeError("unexpected text after closing quote");
        }
        return out;
      }
      if (c == '\\' && i + 1 < v.size()) {
        char next = v[i + 1];
        switch (next) {
          case 'n':
            out += '\n';
            break;
          case 'r':
            out += '\r';
            break;
          case 't':
            out += '\t';
            break;
          case '"':
          case '\\':
          case '\'':
            out += next;
            break;
          default:
            out += c;
            out += next;
        }
        // The escaped character is consumed here, so an escaped quote is not taken for the closing
        // one on the next round.
        ++i;
        continue;
      }
      out += c;
    }
    return base::MakeError("unterminated quoted value");
  }

  // Unquoted: a comment starts at a "#" that follows a blank (the one before the value counts).
  size_t end = v.size();
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '#') continue;
    // The first character has no v[i - 1] to look at, so differing start pointers stand for
    // skipped blanks. Thus "KEY= #x" gives an empty value, while "KEY=#x" gives "#x".
    bool after_blank = i == 0 ? v.data() != raw.data() : IsBlank(v[i - 1]);
    if (after_blank) {
      end = i;
      break;
    }
  }
  return std::string(TrimBlanks(v.substr(0, end)));
}

// One line without its line break. Sets *entry when the line holds a pair.
base::Result<bool> ParseLine(std::string_view line, DotenvEntry* entry) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() == '#') return false;

  // "export KEY=value": the word counts as a prefix only when blanks follow it.
  constexpr std::string_view kExport = "export";
  if (line.starts_with(kExport) && line.size() > kExport.size() && IsBlank(line[kExport.size()])) {
    line = TrimBlanks(line.substr(kExport.size()));
  }

  // The first "=" ends the key, so "A=b=c" gives the value "b=c".
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return base::MakeError("expected KEY=value");
  std::string_view key = TrimBlanks(line.substr(0, eq));
  if (key.empty()) return base::MakeError("missing key before \"=\"");
  for (char c : key) {
    if (!IsKeyChar(c)) return base::MakeError("invalid key \"" + std::string(key) + "\"");
  }
  auto value = ParseValue(line.substr(eq + 1));
  if (!value) return value.error();
  // *entry is written only once both key and value have passed, so a failing line leaves it
  // untouched.
  entry->key = std::string(key);
  entry->value = std::move(*value);
  return true;
}

}  // namespace

base::Result<std::vector<DotenvEntry>> ParseDotenv(std::string_view text, std::string_view source) {
  std::vector<DotenvEntry> entries;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A last line without a break has nl equal to npos. It needs its own case because npos + 1
    // wraps to 0, which would leave text unshortened and the loop endless.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    DotenvEntry entry;
    auto parsed = ParseLine(line, &entry);
    if (!parsed) {
      return base::MakeError(std::string(source) + ":" + std::to_string(number) + ": " +
                             parsed.error().message);
    }
    if (*parsed) entries.push_back(std::move(entry));
  }
  return entries;
}

base::Result<std::vector<DotenvEntry>> ReadDotenv(const std::string& path) {
  // Error texts follow the system call that failed, like "open ../../.env: no such file or
  // directory", so the fatal start-up line says which file is meant.
  auto failure = [&path](const char* op, int err) {
    std::string reason = std::strerror(err);
    if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] += 'a' - 'A';
    return base::MakeError(std::string(op) + " " + path + ": " + reason);
  };

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure("open", errno);
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read before any byte arrives is no failure; the same read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      int err = errno;
      ::close(fd);
      return failure("read", err);
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ParseDotenv(text, path);
}

}  // namespace cubbyhold::services::env
