#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/context.h"
#include "internal/http/multipart.h"
#include "internal/models/result.h"

namespace cubbyhold::repositories {

// The public web directory, relative to the working directory; the static file route serves
// the same directory, so a stored photograph is reachable at the URL path that is its name.
inline constexpr const char* kPublicRoot = "../../web/public";
// The directory of the photographs below the public root, and the start of the hidden names
// that uploads write before a file gets its own.
inline constexpr const char* kPhotographDir = "/files";
inline constexpr const char* kTemporaryPrefix = ".upload-";

// Photographs below the public web directory. An image name is a path beginning with "/"; its
// file is the public root followed by the name. The store creates no directories.
class FileRepository {
 public:
  explicit FileRepository(std::string root = kPublicRoot) : root_(std::move(root)) {}

  // Decodes the upload (JPEG, PNG, GIF, BMP or TIFF, recognised by its content; of a GIF the
  // first frame; orientation tags ignored), scales it so that a landscape image is 1000 pixels
  // wide and any other 800 pixels high, and stores it in the format the name's extension
  // chooses (jpg, jpeg, png, gif, tif, tiff, bmp, in any letter case). The file appears under
  // its name only when fully written: an upload that cannot be decoded or encoded, or whose
  // write fails, leaves nothing behind. The work runs on the shared worker pool.
  boost::asio::awaitable<models::Result<void>> Save(const http::Context& c, http::FilePart part,
                                                    std::string name);

  // Removes what is at the name, a directory with everything beneath it; a name with nothing
  // there is not an error.
  boost::asio::awaitable<models::Result<void>> Delete(std::string name);

  // Removes the temporary files of uploads that a process ended mid-write left in the photograph
  // directory; those of uploads still being written, by another process on the same directory,
  // stay. For start-up, before serving; returns the names removed. A missing directory holds
  // nothing.
  models::Result<std::vector<std::string>> RemoveAbandonedUploads() const;

 private:
  std::string root_;
};

}  // namespace cubbyhold::repositories
