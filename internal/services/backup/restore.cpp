/*
 * Loads an archive into a migrated, empty database and puts its photographs below the public
 * directory. Service::Restore inspects the archive first, then inserts the rows in one
 * transaction, checks the tree and moves the sequences on. Only then does it read the archive
 * again to write the photographs to a Staging directory, from which Placement renames them to
 * their final names. The commit comes last. If a step before it fails, the destructors of
 * Placement and Staging take the files away again.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>

#include "internal/base/fd.h"
#include "internal/base/text.h"
#include "internal/helpers/random.h"
#include "internal/services/backup/backup.h"
#include "internal/services/backup/catalogue.h"
#include "internal/services/backup/members.h"
#include "internal/services/backup/reader.h"
#include "internal/services/integrity/integrity.h"

namespace cubbyhold::services::backup {

namespace {

namespace asio = boost::asio;
using base::Error;
using base::MakeError;
using base::Result;

constexpr std::size_t kReadBlock = 1 << 20;

// A hidden directory below the public directory that holds the photographs until they are
// moved into place; the static file route never serves hidden names. Removed with whatever
// is left in it.
class Staging {
 public:
  // Opens the public directory once and then works relative to that descriptor, so later steps
  // keep to the same directory even if its path is renamed. Mode 0700 shuts out other users while
  // the restore runs.
  Result<void> Create(const std::string& root) {
    root_ = base::Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_.get() < 0) {
      return MakeError("opening the public directory " + root + ": " + std::strerror(errno));
    }
    auto suffix = helpers::GenerateRandomString(12);
    if (!suffix) return suffix.error();
    name_ = ".restore-" + *suffix;
    if (::mkdirat(root_.get(), name_.c_str(), 0700) != 0) {
      return MakeError("creating " + root + "/" + name_ + ": " + std::strerror(errno));
    }
    // Set only after mkdirat has succeeded: the destructor takes an empty path to mean that there
    // is nothing to remove.
    path_ = std::filesystem::path(root) / name_;
    dir_ = base::Fd(base::OpenBeneath(root_.get(), name_.c_str(), O_PATH | O_DIRECTORY));
    if (dir_.get() < 0) return MakeError("opening " + path_.string() + ": " + std::strerror(errno));
    return {};
  }
  ~Staging() {
    if (path_.empty()) return;
    std::error_code ignored;
    // The overload with an error code does not report failures by throwing, which a destructor
    // could not pass on.
    std::filesystem::remove_all(path_, ignored);
  }

  int root() const { return root_.get(); }
  int dir() const { return dir_.get(); }

 private:
  base::Fd root_;
  base::Fd dir_;
  std::string name_;
  std::filesystem::path path_;
};

Result<void> WriteAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered. If it takes 4096 of 10000, the next round offers the
  // remaining 5904. A call interrupted by a signal before it wrote anything is repeated.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return MakeError(std::string("writing a staged photograph: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// For the first photograph, "public/files/a.jpg", the target is "files/a.jpg" and the staged name
// is "0".
struct StagedFile {
  std::string member;
  std::string target;  // relative to the public directory
  std::string staged;  // name in the staging directory
};

// The second reading: the photographs into the staging directory, each checked against the
// manifest's size and checksum as it is written. The archive must still hold what the first
// reading saw, member for member.
Result<std::vector<StagedFile>> StagePhotographs(const ArchiveSource& source,
                                                 const Inspected& inspected, Staging& staging,
                                                 const Progress& progress) {
  const Error changed = MakeError("the archive changed while it was read");
  auto a = Open(source);
  if (!a) return a.error();
  std::vector<StagedFile> files;
  std::string block(kReadBlock, '\0');
  // Entries and inspected members advance in step, so one that is missing, renamed or out of order
  // shows at once as a name that does not match.
  for (const Member& member : inspected.members) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(a->get(), &entry);
    if (next == ARCHIVE_EOF) return changed;
    if (next != ARCHIVE_OK) return Damaged(a->get());
    const char* name = archive_entry_pathname(entry);
    if (!name || name != member.name) return changed;
    if (!member.name.starts_with(kPublicPrefix)) {
      // Row members are passed over, as their text is already in memory from the first reading.
      if (archive_read_data_skip(a->get()) != ARCHIVE_OK) return Damaged(a->get());
      continue;
    }
    // A running number serves as the name: it is unique, and no name from the archive is used as a
    // path in the staging directory. O_EXCL makes the open fail if the file already exists.
    const std::string staged_name = std::to_string(files.size());
    base::Fd staged(
        base::OpenBeneath(staging.dir(), staged_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
    if (staged.get() < 0) {
      return MakeError(std::string("staging a photograph: ") + std::strerror(errno));
    }
    Sha256 sha;
    int64_t size = 0;
    for (;;) {
      const la_ssize_t n = archive_read_data(a->get(), block.data(), block.size());
      if (n < 0) return Damaged(a->get());
      if (n == 0) break;
      size += n;
      // Tested before the write, so no more than the inspected size reaches the disk and the space
      // worked out by PhotographRoom still holds.
      if (size > member.size) return changed;
      const std::string_view piece(block.data(), static_cast<std::size_t>(n));
      sha.Update(piece);
      if (auto w = WriteAll(staged.get(), piece); !w) return w.error();
    }
    if (size != member.size) return changed;
    if (sha.Hex() != member.sha256) {
      return MakeError("checksum mismatch in member " + Quote(member.name));
    }
    files.push_back({member.name, member.name.substr(kPublicPrefix.size()), staged_name});
    if (progress && files.size() % 1000 == 0) {
      progress("restore: " + std::to_string(files.size()) + " photographs staged");
    }
  }
  return files;
}

// What the photographs may take so that, written, they leave what an upload needs free. A
// directory that cannot be looked at is left to the writes, which report it.
void PhotographRoom(const std::string& root, const RestoreOptions& options, ReadLimits& limits) {
  struct statvfs fs {};
  if (::statvfs(root.c_str(), &fs) != 0) return;
  // As df counts: the size is what is used plus what is free for use.
  const std::uint64_t free = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
  // Blocks reserved for the superuser count neither as used nor as free, because f_bavail leaves
  // them out.
  const std::uint64_t used = static_cast<std::uint64_t>(fs.f_blocks - fs.f_bfree) * fs.f_frsize;
  const std::uint64_t size = used + free;
  // The larger of the two reserves applies, and adding 99 rounds the percentage up. For a size of
  // 1001 bytes and 10 percent, (10010 + 99) / 100 gives 101.
  const std::uint64_t keep =
      std::max(options.keep_free_bytes, (size * options.keep_free_percent + 99) / 100);
  // The values are unsigned, so free - keep would wrap around if keep were larger; the limit is
  // then 0. With a limit of 0, an archive without photographs still passes, as Inspect refuses
  // only what goes beyond it.
  limits.photograph_bytes = free > keep ? static_cast<int64_t>(std::min<std::uint64_t>(
                                              free - keep, std::numeric_limits<int64_t>::max()))
                                        : 0;
  limits.photograph_room = "the disk of the photographs has " + std::to_string(free >> 20) +
                           " MiB free; at least " + std::to_string(options.keep_free_bytes >> 20) +
                           " MiB and " + std::to_string(options.keep_free_percent) +
                           " % of it must stay free";
}

// The database must have every migration, table and column the backup was taken with.
Result<void> CheckSchema(const Inspected& plan, const std::vector<std::string>& migrations,
                         const std::vector<Table>& tables) {
  // The check goes one way: the database may have migrations, tables and columns that the backup
  // does not know.
  const std::set<std::string> applied(migrations.begin(), migrations.end());
  for (const auto& v : plan.migrations) {
    if (!applied.contains(v)) {
      return MakeError("the database lacks migration " + v +
                       " of the backup; run cubbyhold-admin migrate first");
    }
  }
  for (const auto& [table, t] : plan.tables) {
    const std::string& name = table;
    auto found =
        std::find_if(tables.begin(), tables.end(), [&](const Table& x) { return x.name == name; });
    if (found == tables.end()) return MakeError("the database has no table " + name);
    for (const auto& c : t.columns) {
      // Compares with the plain column names, which is how the manifest is matched in Restore as
      // well; the quoted ones serve only to build SQL.
      if (std::find(found->columns.begin(), found->columns.end(), c) == found->columns.end()) {
        return MakeError("the database has no column " + c + " in table " + name);
      }
    }
  }
  return {};
}

// Restore calls this twice, first without a transaction as an early refusal and again under the
// table locks, where the answer counts. EXISTS lets PostgreSQL stop at the first row it finds.
asio::awaitable<Result<void>> CheckEmpty(db::Pool& pool, db::Tx* tx,
                                         const std::vector<Table>& tables) {
  for (const Table& t : tables) {
    auto rows = co_await pool.Query(tx, "SELECT EXISTS (SELECT 1 FROM " + t.quoted + ")");
    if (!rows) co_return rows.error();
    if (rows->Text(0, 0) == "t") {
      co_return MakeError("the database is not empty (table " + t.name +
                          " has rows); restore needs a migrated, empty database");
    }
  }
  co_return Result<void>{};
}

// Moves the staged photographs to their names, never over an existing file, and takes them
// back out (with the directories it made) unless kept.
class Placement {
 public:
  // Keeps a reference, so the Staging must outlive this object. Its descriptors are needed in the
  // destructor to move files back.
  explicit Placement(Staging& staging) : staging_(staging) {}
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;
  ~Placement() {
    if (kept_) return;
    // Files go back to the staging directory first, which empties the directories removed below.
    // Staging's own destructor then deletes them.
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      ::renameat(staging_.root(), it->first.c_str(), staging_.dir(), it->second.c_str());
    }
    // Parents were recorded before their children, so the reverse order removes the deepest
    // directory first. A directory that has meanwhile received other files is not empty, and the
    // call leaves it in place.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      ::unlinkat(staging_.root(), it->c_str(), AT_REMOVEDIR);
    }
  }

  Result<void> Place(const StagedFile& f) {
    if (auto r = Parents(f.target); !r) return r;
    // With RENAME_NOREPLACE the test for an existing file and the move are one step, so a file
    // that appears in between is not overwritten. A rename works only within one file system.
    if (::renameat2(staging_.dir(), f.staged.c_str(), staging_.root(), f.target.c_str(),
                    RENAME_NOREPLACE) != 0) {
      return MakeError("cannot place /" + f.target + ": " + std::strerror(errno));
    }
    // Recorded only after the move has succeeded, so the destructor does not touch a file that was
    // there before.
    placed_.emplace_back(f.target, f.staged);
    return {};
  }

  // To be called only after the commit: from then on rows name these files, and moving them back
  // would leave the rows without them.
  void Keep() { kept_ = true; }

 private:
  // For "files/.trash/7/a.jpg" this looks at "files", "files/.trash" and "files/.trash/7", in that
  // order; the last element is the file itself and is left to the rename.
  Result<void> Parents(const std::string& target) {
    for (std::size_t slash = target.find('/'); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
      const std::string dir = target.substr(0, slash);
      base::Fd existing(base::OpenBeneath(staging_.root(), dir.c_str(), O_PATH | O_DIRECTORY));
      if (existing.get() >= 0) continue;
      if (::mkdirat(staging_.root(), dir.c_str(), 0755) != 0) {
        return MakeError("cannot create /" + dir + ": " + std::strerror(errno));
      }
      // Only directories created here are noted, so undoing the placement leaves existing ones
      // alone.
      made_.push_back(dir);
    }
    return {};
  }

  Staging& staging_;
  std::vector<std::pair<std::string, std::string>> placed_;
  std::vector<std::string> made_;
  bool kept_ = false;
};

}  // namespace

asio::awaitable<Result<Summary>> Service::Restore(std::string archive_path,
                                                  RestoreOptions options) {
  // Refuse a database with data before reading a possibly large archive.
  auto tables = co_await ReadTables(*pool_, nullptr);
  if (!tables) co_return tables.error();
  if (auto r = co_await CheckEmpty(*pool_, nullptr, *tables); !r) co_return r.error();
  auto migrations = co_await ReadMigrations(*pool_, nullptr);
  if (!migrations) co_return migrations.error();

  // The limits have to be set before Inspect, which applies them while it reads.
  ReadLimits limits;
  limits.text_bytes = options.text_bytes;
  PhotographRoom(root_, options, limits);
  const ArchiveSource source{archive_path, {}};
  auto plan = Inspect(source, limits, options.progress);
  if (!plan) co_return plan.error();
  if (auto r = CheckSchema(*plan, *migrations, *tables); !r) co_return r.error();

  // In read committed mode each statement takes a new snapshot, so the second CheckEmpty sees rows
  // that others committed while the lock was being waited for.
  auto tx = co_await pool_->Begin(db::IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  // Nobody writes the tables until the commit, so the emptiness seen below still holds then.
  std::vector<std::string> quoted;
  for (const Table& t : *tables) quoted.push_back(t.quoted);
  // With no tables the statement would have an empty list, which is a syntax error.
  if (!quoted.empty()) {
    auto locked = co_await pool_->Query(
        &*tx, "LOCK TABLE " + base::Join(quoted, ", ") + " IN SHARE ROW EXCLUSIVE MODE");
    if (!locked) co_return locked.error();
  }
  if (auto r = co_await CheckEmpty(*pool_, &*tx, *tables); !r) co_return r.error();

  Summary summary;
  // Follows the order of ReadTables, parents first, and not the name order of plan->tables, so
  // that rows find the parents their foreign keys name. Tables the backup does not know are left
  // as they are.
  for (const Table& t : *tables) {
    auto planned = plan->tables.find(t.name);
    if (planned == plan->tables.end()) continue;
    std::vector<std::string> columns;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const auto& wanted = planned->second.columns;
      // Only columns the backup carries are named, so newer ones take their defaults. The names
      // come from the database, already quoted, and not from the manifest.
      if (std::find(wanted.begin(), wanted.end(), t.columns[i]) != wanted.end()) {
        columns.push_back(t.quoted_columns[i]);
      }
    }
    const std::string list = base::Join(columns, ", ");
    // The parameter is a whole JSON array, and json_populate_recordset turns it into rows of the
    // table's own type. OVERRIDING SYSTEM VALUE lets the saved ids into identity columns defined
    // as GENERATED ALWAYS, which otherwise refuse them.
    const std::string insert = "INSERT INTO " + t.quoted + " (" + list +
                               ") OVERRIDING SYSTEM VALUE SELECT " + list +
                               " FROM json_populate_recordset(NULL::" + t.quoted + ", $1::json)";
    for (const auto& member : planned->second.members) {
      // Each member's text goes once it is loaded, so memory falls as the tables go in.
      auto text = plan->rows.extract(member);
      // The extracted node is not empty: Inspect made sure that each listed member exists and
      // belongs to one table, once.
      db::Params params{db::P(std::move(text.mapped()))};
      auto inserted = co_await pool_->Query(&*tx, insert, std::move(params));
      if (!inserted) co_return MakeError("loading " + t.name + ": " + inserted.error().message);
    }
    summary.rows[t.name] = planned->second.rows;
    if (options.progress) {
      options.progress("restore: " + t.name + ": " + std::to_string(planned->second.rows) +
                       " rows");
    }
  }

  // The places must form a tree, every thing in one of them: a cycle would leave the walks
  // down the tree nowhere to end and its places unreachable from the top.
  auto problems = co_await integrity::TreeProblems(*pool_, &*tx);
  if (!problems) co_return problems.error();
  if (!problems->empty()) {
    // The single rows go to the listing callback, if there is one; the error itself carries only
    // their number.
    if (options.listing) {
      for (const auto& line : *problems) options.listing(line);
    }
    co_return MakeError("the archive's places and things do not form a tree (" +
                        std::to_string(problems->size()) + " rows listed)");
  }

  // Identity and serial sequences continue after the highest id restored.
  auto sequences = co_await ReadSequences(*pool_, &*tx);
  if (!sequences) co_return sequences.error();
  for (const auto& s : *sequences) {
    auto t = std::find_if(tables->begin(), tables->end(),
                          [&](const Table& x) { return x.name == s.table; });
    // The sequence query does not leave out the tables that ReadTables does, so a sequence may
    // belong to a table that is not restored.
    if (t == tables->end()) continue;
    db::Params params{db::P(s.sequence)};
    // After setval with 42, a sequence that counts in ones gives 43 next. For an empty table max
    // is null, the WHERE drops the row, and the sequence stays as it was.
    auto moved =
        co_await pool_->Query(&*tx,
                              "SELECT setval($1::regclass, m) FROM (SELECT max(" + s.quoted_column +
                                  ") AS m FROM " + t->quoted + ") AS highest WHERE m IS NOT NULL",
                              std::move(params));
    if (!moved) co_return moved.error();
  }

  // Comes after the database work, so an archive refused for its rows or its tree writes no file.
  // staging is declared before placement and so is destroyed after it, which lets placement move
  // files back into a directory that still exists.
  Staging staging;
  if (auto r = staging.Create(root_); !r) co_return r.error();
  auto files = StagePhotographs(source, *plan, staging, options.progress);
  if (!files) co_return files.error();
  Placement placement(staging);
  for (const auto& f : *files) {
    if (auto r = placement.Place(f); !r) co_return r.error();
  }
  ::syncfs(staging.root());
  // The files are in place and syncfs has run before the rows become visible, so committed rows do
  // not name photographs still to be moved. If the commit reports an error, the return undoes the
  // placement.
  if (auto r = co_await pool_->Commit(*tx); !r) co_return r.error();
  placement.Keep();
  summary.photographs = plan->photographs;
  summary.bytes = plan->bytes;
  co_return summary;
}

}  // namespace cubbyhold::services::backup
