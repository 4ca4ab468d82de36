#pragma once

#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>

#include "internal/http/context.h"

namespace cubbyhold::server {

// Files of the public web directory. A request can only ever reach files beneath the directory:
// the path is decoded once, dot segments, hidden names, backslashes and NUL bytes are refused, and
// the file is opened relative to the directory without following any link out of it.
class StaticFiles {
 public:
  explicit StaticFiles(std::string root);
  ~StaticFiles();
  StaticFiles(const StaticFiles&) = delete;
  StaticFiles& operator=(const StaticFiles&) = delete;

  struct File {
    http::FileBody body;  // the open file, sent from the descriptor
    std::string content_type;
    std::string etag;           // of what is sent: its modification time and size
    std::string last_modified;  // an HTTP date
    std::int64_t modified = 0;  // seconds since the epoch
    std::string_view cache_control;
    bool gzip = false;    // the body is the file's gzip copy (NAME.gz)
    bool varies = false;  // there is a gzip copy: the answer depends on Accept-Encoding
  };
  // The file for a request path (as sent), or nothing when there is none or it is refused.
  // With `gzip`, the file's gzip copy when the build left one beside it, no older than the file.
  // The path is worked on in `memory`.
  std::optional<File> Find(
      std::string_view target_path, bool gzip = false,
      std::pmr::memory_resource* memory = std::pmr::get_default_resource()) const;

 private:
  int root_fd_ = -1;
};

// Whether an Accept-Encoding value lets the answer be gzip-compressed.
bool AcceptsGzip(std::optional<std::string_view> accept_encoding);

// Answers a request with a found file: its validators and how long it may be kept, and 304
// without the body when the request's If-None-Match (or, without one, If-Modified-Since) shows
// that the client holds it already.
void AnswerWithFile(http::Context& c, StaticFiles::File file);

}  // namespace cubbyhold::server
