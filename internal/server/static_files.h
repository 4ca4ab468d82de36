#pragma once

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
  };
  // The file for a request path (as sent), or nothing when there is none or it is refused.
  // The path is worked on in `memory`.
  std::optional<File> Find(
      std::string_view target_path,
      std::pmr::memory_resource* memory = std::pmr::get_default_resource()) const;

 private:
  int root_fd_ = -1;
};

}  // namespace cubbyhold::server
