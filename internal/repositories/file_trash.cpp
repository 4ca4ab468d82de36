/*
 * Sets a photograph and its small picture aside by renaming them into a directory of their record,
 * and brings them back the same way. Both directions build the waiting path with one function, so
 * a restore finds the files only under the same record number and names. Emptying ends a restore
 * or discards the files for good.
 */
#include <filesystem>
#include <string_view>
#include <system_error>

#include "internal/models/small_picture.h"
#include "internal/repositories/file.h"

namespace cubbyhold::repositories {

namespace fs = std::filesystem;

namespace {

// Where a photograph of the record waits: its name below the photograph directory, put below
// the record's directory.
std::string TrashPath(const std::string& root, int64_t record, std::string_view name) {
  const std::string_view dir = kPhotographDir;
  // The slash must follow the prefix, so "/files/a.jpg" of record 7 waits at
  // "/files/.trash/7/a.jpg", while "/filesystem/a.jpg" would keep its whole name.
  if (name.starts_with(dir) && name.size() > dir.size() && name[dir.size()] == '/') {
    name.remove_prefix(dir.size());
  }
  return root + kTrashDir + "/" + std::to_string(record) + std::string(name);
}

base::Result<void> Move(const std::string& from, const std::string& to) {
  std::error_code ec;
  // A missing source counts as done, so a repeated call passes over files already moved.
  if (!fs::exists(from, ec)) {
    if (ec) return base::MakeError("stat " + from + ": " + ec.message());
    return {};
  }
  fs::create_directories(fs::path(to).parent_path(), ec);
  if (ec) return base::MakeError("mkdir " + to + ": " + ec.message());
  fs::rename(from, to, ec);
  if (ec) return base::MakeError("rename " + from + " " + to + ": " + ec.message());
  return {};
}

}  // namespace

base::Result<void> FileRepository::MoveToTrash(int64_t record,
                                               const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    for (const std::string& file : {name, models::SmallPictureName(name)}) {
      // The first failure stops the loop, and files moved before it stay moved.
      if (auto r = Move(root_ + file, TrashPath(root_, record, file)); !r) return r;
    }
  }
  return {};
}

base::Result<void> FileRepository::RestoreFromTrash(int64_t record,
                                                    const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    for (const std::string& file : {name, models::SmallPictureName(name)}) {
      if (auto r = Move(TrashPath(root_, record, file), root_ + file); !r) return r;
    }
  }
  // Reached only after every move succeeded, since this deletes whatever the record still holds.
  return EmptyTrash(record);
}

base::Result<void> FileRepository::EmptyTrash(int64_t record) const {
  const std::string dir = root_ + kTrashDir + "/" + std::to_string(record);
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) return base::MakeError("removing " + dir + ": " + ec.message());
  return {};
}

}  // namespace cubbyhold::repositories
