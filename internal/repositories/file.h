#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/db/db.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::repositories {

// The public web directory, relative to the working directory: the store's and the static
// files' root (the service provider gives both this one), so a stored photograph is reachable
// at the URL path that is its name.
inline constexpr const char* kPublicRoot = "../../web/public";
// The directory of the photographs below the public root, and the start of the hidden names
// that uploads write before a file gets its own: the hidden name of a photograph (or small
// picture) is this prefix followed by the name it is to take.
inline constexpr const char* kPhotographDir = "/files";
inline constexpr const char* kTemporaryPrefix = ".upload-";
// The hidden directory below the photograph directory where the files of deleted photographs
// wait, one directory per trash record, named by its id. Hidden, it is never served.
inline constexpr const char* kTrashDir = "/files/.trash";

// What must stay free on the file system of the photographs: uploads are refused below it.
struct FreeSpace {
  std::uint64_t bytes = std::uint64_t{1} << 30;
  std::uint64_t percent = 5;
};

// The files of one photograph, written in full under hidden names in the directory of its
// name (kTemporaryPrefix followed by the name each is to take) and held locked, waiting for the
// rows that name the photograph. Publish gives them their names once those rows have committed;
// Keep leaves them under their hidden names, for SettleAbandonedUploads or `check` to name or
// remove by the rows; dropped otherwise, they are removed. The photograph never shows under its
// name before its rows exist, so nothing that judges files by the rows takes it for a stray.
class StagedPhotograph {
 public:
  struct File {
    std::string hidden;  // the path written
    std::string path;    // the path it is to take
    int fd = -1;         // open and locked until published, kept or removed
  };
  StagedPhotograph(File photograph, File small, std::uint64_t bytes)
      : photograph_(std::move(photograph)), small_(std::move(small)), bytes_(bytes) {}
  StagedPhotograph(StagedPhotograph&& other) noexcept;
  StagedPhotograph& operator=(StagedPhotograph&&) = delete;
  ~StagedPhotograph();

  // The bytes of the photograph and its small picture together.
  std::uint64_t Bytes() const { return bytes_; }
  // Fails when a file has lost its hidden name, which a repair beside the upload may take
  // before the writer holds its lock: the rows must then not commit.
  base::Result<void> Check() const;
  // Renames the small picture, then the photograph, to their names. A file that cannot be
  // renamed stays under its hidden name, unlocked, for a later start-up or `check` to name.
  base::Result<void> Publish();
  // Lets the files go under their hidden names, unlocked: for when it is not known whether the
  // rows naming them committed.
  void Keep();

 private:
  File photograph_;
  File small_;
  std::uint64_t bytes_;
};

// A hidden upload file that no process holds any more: its writer ended before it gave the file
// its name or removed it.
struct AbandonedUpload {
  std::string file;   // its name below the public root, "/files/.upload-NAME"
  std::string image;  // the name it was to take, "/files/NAME"
};

// The photograph whose small picture the image name is ("/files/NAME-small.EXT" gives
// "/files/NAME.EXT"), or nullopt when it names no small picture.
std::optional<std::string> PhotographOfSmallPicture(std::string_view image);

// The files of photographs below the public web directory: it writes, renames and removes
// bytes (what they hold is made by services::photographs). An image name is a path beginning
// with "/"; its file is the public root followed by the name, and beside it its small picture,
// named by models::SmallPictureName. The store creates no directories.
class FileRepository {
 public:
  using Staged = StagedPhotograph;

  // Removals run on the lane.
  FileRepository(std::string root, services::workers::Workers& lane, FreeSpace keep = {})
      : root_(std::move(root)), lane_(&lane), keep_(keep) {}

  // Whether a photograph may be written under the name: refused when the file system would read
  // the name only up to a NUL, and when the file system holding it has less free than keep says
  // (in bytes or in percent).
  base::Result<void> Admit(const std::string& name) const;

  // Writes a photograph and its small picture under hidden names (StagedPhotograph). A failure
  // leaves nothing behind.
  base::Result<StagedPhotograph> Stage(const std::string& name, std::string_view photograph,
                                       std::string_view small) const;

  // Removes what is at the name, a directory with everything beneath it, and the name's small
  // picture; a name with nothing there is not an error.
  boost::asio::awaitable<base::Result<void>> Delete(std::string name);

  // The hidden upload files in the photograph directory that no process holds, last written at
  // least min_age ago, in name order; those still held, by this process or another on the same
  // directory, are left out. A missing directory holds nothing.
  base::Result<std::vector<AbandonedUpload>> AbandonedUploads(
      std::chrono::seconds min_age = std::chrono::seconds(0)) const;

  // Whether the image's hidden upload file exists and is held by a process writing it.
  enum class UploadState { kNone, kHeld, kAbandoned };
  UploadState HiddenUpload(const std::string& image) const;

  // Gives an abandoned upload its name when named (a committed row names it or its photograph),
  // without replacing a file already there, and removes it otherwise. Answers false, doing
  // nothing, when the file is gone or a process holds it again.
  base::Result<bool> Settle(const AbandonedUpload& upload, bool named) const;

  // For the small pictures of photographs stored before small pictures were made: whether the
  // photograph's small picture exists, the photograph's bytes, and writing its small picture
  // (under a hidden name, then renamed), all on the calling thread.
  base::Result<bool> HasSmallPicture(const std::string& name) const;
  base::Result<std::string> Read(const std::string& name) const;
  base::Result<void> PutSmallPicture(const std::string& name, std::string_view bytes) const;

  // Moves the named photographs and their small pictures into the trash record's directory, or
  // back to their names; a file that is not there is not an error. EmptyTrash removes the
  // record's directory with what is left in it.
  base::Result<void> MoveToTrash(int64_t record, const std::vector<std::string>& names) const;
  base::Result<void> RestoreFromTrash(int64_t record, const std::vector<std::string>& names) const;
  base::Result<void> EmptyTrash(int64_t record) const;

  const std::string& root() const { return root_; }

 private:
  std::string root_;
  services::workers::Workers* lane_;
  FreeSpace keep_;
};

// What start-up did with the abandoned uploads.
struct SettledUploads {
  std::vector<std::string> named;    // the image names given to files whose rows had committed
  std::vector<std::string> removed;  // the hidden files removed
};

// For start-up, before serving: every abandoned upload whose rows committed (its writer ended
// between the commit and the rename) takes its name, and every other one is removed.
boost::asio::awaitable<base::Result<SettledUploads>> SettleAbandonedUploads(
    const FileRepository& files, services::db::Pool& pool);

}  // namespace cubbyhold::repositories
