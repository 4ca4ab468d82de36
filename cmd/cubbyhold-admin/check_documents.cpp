/*
 * Compares the document files on disk with the document rows in both directions, and removes what
 * has no counterpart when asked. FindDocumentProblems collects the differences and changes
 * nothing; its result feeds both the printing and the repair. The repair works from that list
 * without comparing again.
 */
#include "cmd/cubbyhold-admin/check_documents.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

#include "internal/repositories/document_file.h"
#include "internal/repositories/file.h"

namespace cubbyhold::admin {

namespace fs = std::filesystem;

namespace {

// The document files old enough to judge, as names below the public directory.
base::Result<std::vector<std::string>> DocumentFiles(const std::string& public_dir,
                                                     int64_t min_age) {
  const fs::path dir = public_dir + repositories::kPhotographDir;
  // With min_age 60, a file written within the last minute is passed over.
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::seconds(min_age);
  // Directory entries are bare names, so only the last component of the prefix is compared.
  const std::string prefix = fs::path(repositories::kDocumentPrefix).filename().string();
  std::vector<std::string> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // No directory means no document files, which is an empty result and not a failure; the rows are
  // still checked.
  if (ec == std::errc::no_such_file_or_directory) return out;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!name.starts_with(prefix) || !it->is_regular_file()) continue;
    auto written = it->last_write_time(ec);
    // Leaving the loop with ec set hands the error to the check below it, as a failed increment
    // does.
    if (ec) break;
    if (written > oldest) continue;
    out.push_back(std::string(repositories::kPhotographDir) + "/" + name);
  }
  if (ec) return base::MakeError("reading " + dir.string() + ": " + ec.message());
  // Directory order is unspecified; sorting keeps the listing the same from run to run.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

boost::asio::awaitable<base::Result<DocumentProblems>> FindDocumentProblems(
    repositories::DocumentRepository& documents, const std::string& public_dir, int64_t min_age) {
  // The files are read before the rows: a row that commits in between still names its file. The
  // other way round, that file could be listed as an orphan.
  auto files = DocumentFiles(public_dir, min_age);
  if (!files) co_return files.error();
  auto rows = co_await documents.GetAll();
  if (!rows) co_return rows.error();
  std::set<std::string, std::less<>> named;
  for (const auto& row : *rows) named.insert(row.File);
  DocumentProblems out;
  for (const auto& file : *files) {
    // A preview counts as named when its document is.
    const std::string document = repositories::PhotographOfSmallPicture(file).value_or(file);
    if (!named.contains(file) && !named.contains(document)) out.orphans.push_back(file);
  }
  for (const auto& row : *rows) {
    // Joined as strings: the path operator / would drop public_dir in front of a name that starts
    // with a slash.
    const fs::path path = public_dir + row.File;
    std::error_code ec;
    // An error means the file's presence is unknown, so the row is not listed and a repair will
    // not delete it.
    if (fs::exists(path, ec) || ec) continue;
    // Still under its upload name: between its row's commit and its rename.
    const fs::path hidden =
        path.parent_path() / (repositories::kTemporaryPrefix + path.filename().string());
    if (fs::exists(hidden, ec) || ec) continue;
    out.missing.push_back({row.ID, row.File});
  }
  co_return out;
}

void PrintDocumentProblems(const DocumentProblems& problems) {
  for (const auto& file : problems.orphans) std::cout << "orphan document file " << file << "\n";
  for (const auto& row : problems.missing) {
    std::cout << "missing document file " << row.file << " of document " << row.id << "\n";
  }
}

boost::asio::awaitable<base::Result<void>> RepairDocumentProblems(
    repositories::DocumentRepository& documents, const std::string& public_dir,
    const DocumentProblems& problems) {
  for (const auto& file : problems.orphans) {
    std::error_code ec;
    // A file that is already gone gives false without an error, so it is passed over silently. A
    // real error ends the repair, and removals made before it stay.
    const bool removed = fs::remove(fs::path(public_dir + file), ec);
    if (ec) co_return base::MakeError("remove " + file + ": " + ec.message());
    if (removed) std::cout << "removed " << file << "\n";
  }
  for (const auto& row : problems.missing) {
    auto deleted = co_await documents.Delete(row.id);
    // A row that has vanished since the listing counts as deleted; other errors stop the repair.
    if (!deleted && !deleted.error().IsNoRows()) co_return deleted.error();
    std::cout << "deleted document " << row.id << "\n";
  }
  co_return base::Result<void>();
}

}  // namespace cubbyhold::admin
