#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::repositories {

// The public web directory, relative to the working directory; the static file route serves
// the same directory, so a stored photograph is reachable at the URL path that is its name.
inline constexpr const char* kPublicRoot = "../../web/public";
// The directory of the photographs below the public root, and the start of the hidden names
// that uploads write before a file gets its own.
inline constexpr const char* kPhotographDir = "/files";
inline constexpr const char* kTemporaryPrefix = ".upload-";

// What must stay free on the file system of the photographs: uploads are refused below it.
struct FreeSpace {
  std::uint64_t bytes = std::uint64_t{1} << 30;
  std::uint64_t percent = 5;
};

// Photographs below the public web directory. An image name is a path beginning with "/"; its
// file is the public root followed by the name, and beside it its small picture, named by
// models::SmallPictureName. The store creates no directories.
class FileRepository {
 public:
  explicit FileRepository(std::string root = kPublicRoot, FreeSpace keep = {})
      : root_(std::move(root)), keep_(keep) {}

  // Stores the photograph and its small picture as the codec makes them from the upload
  // (services::codec::EncodePhotograph), in the format the name's extension chooses, and
  // answers the bytes written. Both files appear under their names only when fully written,
  // each through a hidden temporary name in the same directory: an upload that cannot be
  // decoded, encoded or written leaves nothing behind. Refused, with nothing written: when the
  // file system holding the name has less free than keep says (in bytes or in percent), and
  // (with an error of kind kLimit) when the two files would take more than budget bytes. The
  // work runs on the workers' photograph lane.
  // The bytes must stay valid until the call completes.
  boost::asio::awaitable<base::Result<std::uint64_t>> Save(std::string_view data, std::string name,
                                                           std::uint64_t budget);

  // Removes what is at the name, a directory with everything beneath it, and the name's small
  // picture; a name with nothing there is not an error.
  boost::asio::awaitable<base::Result<void>> Delete(std::string name);

  // Removes the temporary files of uploads that a process ended mid-write left in the photograph
  // directory; those of uploads still being written, by another process on the same directory,
  // stay. For start-up, before serving; returns the names removed. A missing directory holds
  // nothing.
  base::Result<std::vector<std::string>> RemoveAbandonedUploads() const;

  // Makes the small picture of a stored photograph that has none, on the calling thread;
  // answers whether it made one.
  base::Result<bool> MakeSmallPicture(const std::string& name);

 private:
  std::string root_;
  FreeSpace keep_;
};

}  // namespace cubbyhold::repositories
