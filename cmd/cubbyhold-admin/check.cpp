#include "cmd/cubbyhold-admin/check.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>

#include "cmd/cubbyhold-admin/check_documents.h"
#include "internal/base/parse_int.h"
#include "internal/models/small_picture.h"
#include "internal/repositories/file.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/thing_image.h"
#include "internal/repositories/trash.h"
#include "internal/services/integrity/integrity.h"

namespace cubbyhold::admin {

namespace db = services::db;
namespace fs = std::filesystem;

namespace {

// An image row as the check sees it: its table, its id and the file it names.
struct ImageRow {
  std::string_view table;
  int64_t id;
  std::string image;
};

constexpr int64_t kDefaultMinAge = 60;

struct Options {
  bool repair = false;
  std::string public_dir;
  int64_t min_age = kDefaultMinAge;
};

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string public_dir) {
  Options out;
  out.public_dir = std::move(public_dir);
  for (size_t i = 1; i < args.size(); ++i) {
    std::string_view a = args[i];
    // One dash is dropped, so --repair and -repair both compare equal to -repair below.
    if (a.starts_with("--")) a.remove_prefix(1);
    // Takes both "-min-age 90" and "-min-age=90". The first form advances i, so the loop does not
    // read the value as an option. In the second the name has 8 characters, a[8] is '=', and what
    // follows is 90.
    auto value = [&](std::string_view name) -> std::optional<std::string> {
      if (a == name && i + 1 < args.size()) return args[++i];
      if (a.starts_with(name) && a.size() > name.size() && a[name.size()] == '=') {
        return std::string(a.substr(name.size() + 1));
      }
      return std::nullopt;
    };
    if (a == "-repair") {
      out.repair = true;
    } else if (auto age = value("-min-age")) {
      auto seconds = base::ParseDecimalInt(*age);
      // A negative age would put the age limit in the future, and files still being written would
      // be judged.
      if (!seconds || *seconds < 0) return std::nullopt;
      out.min_age = *seconds;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// The photograph files old enough to judge: regular, not hidden, as image names ("/files/x").
db::Result<std::vector<std::string>> PhotographFiles(const Options& options) {
  const fs::path dir = options.public_dir + repositories::kPhotographDir;
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds(options.min_age);
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // Opening the directory, advancing and reading a file's time share ec, so a failure in one of
  // them ends the loop and is reported after it. A listing cut short is not passed off as
  // complete.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.starts_with('.') || !it->is_regular_file()) continue;
    auto written = it->last_write_time(ec);
    if (ec) break;
    // With the default of 60 seconds, a file written 59 seconds ago is skipped and one written 61
    // seconds ago is judged.
    if (written > oldest) continue;
    out.push_back(std::string(repositories::kPhotographDir) + "/" + name);
  }
  if (ec) return base::MakeError("reading " + dir.string() + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

// The trash directories old enough to judge that no trash record keeps: what a restore or an
// emptying that stopped between its commit and its files left behind. Each as its record's id.
db::Result<std::vector<int64_t>> OrphanTrashDirectories(const Options& options,
                                                        const std::set<int64_t>& records) {
  const fs::path dir = options.public_dir + repositories::kTrashDir;
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds(options.min_age);
  std::vector<int64_t> out;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return out;
  fs::directory_iterator it(dir, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    auto id = base::ParseDecimalInt(it->path().filename().string());
    if (!id || !it->is_directory() || records.contains(*id)) continue;
    auto written = it->last_write_time(ec);
    if (ec) break;
    if (written > oldest) continue;
    out.push_back(*id);
  }
  if (ec) return base::MakeError("reading " + dir.string() + ": " + ec.message());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

boost::asio::awaitable<int> Check(std::shared_ptr<db::Pool> pool, std::vector<std::string> args,
                                  std::string public_dir) {
  auto options = ParseOptions(args, std::move(public_dir));
  if (!options) {
    std::cerr << "usage: cubbyhold-admin [-config PATH] check [--repair] [-public DIR] "
                 "[-min-age SECONDS]\n";
    co_return 1;
  }
  auto fail = [](const std::string& text) {
    std::cerr << "cubbyhold-admin: " << text << "\n";
    return 1;
  };
  // The files first, then the rows: a photograph takes its name, and a hidden upload file is
  // let go, only after its rows have committed (if they do), so a file seen here whose row
  // commits in between is named.
  // Nothing here removes a file: the store's lane stays idle.
  services::workers::Workers lane(1);
  const repositories::FileRepository store(options->public_dir, lane);
  auto abandoned = store.AbandonedUploads(std::chrono::seconds(options->min_age));
  if (!abandoned) co_return fail(abandoned.error().message);
  auto files = PhotographFiles(*options);
  if (!files) co_return fail(files.error().message);
  repositories::PlaceImageRepository place_images(pool);
  repositories::ThingImageRepository thing_images(pool);
  auto place_rows = co_await place_images.GetAll();
  if (!place_rows) co_return fail(place_rows.error().message);
  auto thing_rows = co_await thing_images.GetAll();
  if (!thing_rows) co_return fail(thing_rows.error().message);
  std::vector<ImageRow> images;
  for (auto& row : *place_rows) images.push_back({"place_image", row.ID, std::move(row.Image)});
  for (auto& row : *thing_rows) images.push_back({"thing_image", row.ID, std::move(row.Image)});
  auto tree = co_await services::integrity::TreeProblems(*pool);
  if (!tree) co_return fail(tree.error().message);
  // The photographs the trash keeps wait below its hidden directory, not among the files above:
  // only a directory no record keeps is listed.
  repositories::TrashRepository trash(pool, 0);
  auto records = co_await trash.List();
  if (!records) co_return fail(records.error().message);
  std::set<int64_t> kept;
  for (const auto& record : *records) kept.insert(record.ID);
  auto trash_orphans = OrphanTrashDirectories(*options, kept);
  if (!trash_orphans) co_return fail(trash_orphans.error().message);
  repositories::DocumentRepository documents(pool);
  auto document_problems =
      co_await FindDocumentProblems(documents, options->public_dir, options->min_age);
  if (!document_problems) co_return fail(document_problems.error().message);

  std::set<std::string, std::less<>> named;
  for (const auto& row : images) named.emplace(row.image);

  auto is_named = [&named](const std::string& image) {
    auto photograph = repositories::PhotographOfSmallPicture(image);
    return named.contains(image) || (photograph && named.contains(*photograph));
  };
  std::vector<std::string> orphans;
  for (const auto& file : *files) {
    if (is_named(file)) continue;
    orphans.push_back(file);
    std::cout << "orphan file " << file << "\n";
  }
  // Hidden upload files no process holds: named, their writer ended between the commit and the
  // rename, and the file takes its name; otherwise the upload never committed.
  std::set<std::string, std::less<>> unfinished;
  for (const auto& upload : *abandoned) {
    if (is_named(upload.image)) {
      unfinished.insert(upload.image);
      std::cout << "unfinished upload " << upload.file << "\n";
    } else {
      std::cout << "abandoned upload " << upload.file << "\n";
    }
  }
  struct Missing {
    std::string table;
    int64_t id;
  };
  std::vector<Missing> missing;
  for (const auto& row : images) {
    const std::string& image = row.image;
    if (unfinished.contains(image)) continue;
    const fs::path path = options->public_dir + image;
    std::error_code ec;
    if (fs::exists(path, ec) || ec) continue;
    // Still under its hidden name: an upload between its commit and its rename (held), or one
    // too young to judge. Looked at before the file again, since the rename is one step.
    if (store.HiddenUpload(image) != repositories::FileRepository::UploadState::kNone) continue;
    if (fs::exists(path, ec) || ec) continue;
    missing.push_back({std::string(row.table), row.id});
    std::cout << "missing file " << image << " of " << row.table << " " << row.id << "\n";
  }
  for (const int64_t id : *trash_orphans) {
    std::cout << "orphan trash directory " << repositories::kTrashDir << "/" << id << "\n";
  }
  PrintDocumentProblems(*document_problems);
  for (const auto& line : *tree) std::cout << line << "\n";
  const bool listed = !orphans.empty() || !abandoned->empty() || !missing.empty() ||
                      !tree->empty() || !trash_orphans->empty() ||
                      !document_problems->orphans.empty() || !document_problems->missing.empty();
  if (!options->repair) co_return listed ? 3 : 0;

  for (const auto& file : orphans) {
    for (const std::string& name : {file, models::SmallPictureName(file)}) {
      std::error_code ec;
      bool removed = fs::remove(fs::path(options->public_dir + name), ec);
      if (ec) co_return fail("remove " + name + ": " + ec.message());
      if (removed) std::cout << "removed " << name << "\n";
    }
  }
  for (const int64_t id : *trash_orphans) {
    if (auto r = store.EmptyTrash(id); !r) co_return fail(r.error().message);
    std::cout << "removed " << repositories::kTrashDir << "/" << id << "\n";
  }
  for (const auto& upload : *abandoned) {
    const bool name = unfinished.contains(upload.image);
    auto settled = store.Settle(upload, name);
    if (!settled) co_return fail(settled.error().message);
    if (*settled && name) std::cout << "renamed " << upload.file << " to " << upload.image << "\n";
    if (*settled && !name) std::cout << "removed " << upload.file << "\n";
  }
  for (const auto& row : missing) {
    // One co_await a statement: g++ 12 mis-builds a co_await in each arm of a conditional.
    base::Result<void> deleted;
    if (row.table == "place_image") {
      deleted = co_await place_images.Delete(row.id);
    } else {
      deleted = co_await thing_images.Delete(row.id);
    }
    if (!deleted) co_return fail(deleted.error().message);
    std::cout << "deleted " << row.table << " " << row.id << "\n";
  }
  auto repaired =
      co_await RepairDocumentProblems(documents, options->public_dir, *document_problems);
  if (!repaired) co_return fail(repaired.error().message);
  co_return listed ? 3 : 0;
}

}  // namespace cubbyhold::admin
