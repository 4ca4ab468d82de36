/*
 * Loads a backup archive into an empty database and the public directory. Restore first reads the
 * schema and checks emptiness, then ReadArchive puts rows in memory and photographs in a Staging
 * directory, and CheckManifest turns the manifest into a Plan that CheckSchema compares with the
 * database. Only then does a transaction lock the tables, insert the rows and advance the
 * sequences, after which Placement moves the photographs into place and the commit follows. An
 * early return undoes the work through destructors, so the declaration order of the staging,
 * transaction and placement objects matters.
 */
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "internal/base/text.h"
#include "internal/helpers/random.h"
#include "internal/services/backup/backup.h"
#include "internal/services/backup/catalogue.h"
#include "internal/services/backup/members.h"

namespace cubbyhold::services::backup {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using base::Error;
using base::MakeError;
using base::Result;

// Manifest and row members are held in memory; the writer keeps them far below this.
constexpr int64_t kMaxTextMember = 64 << 20;
// Serves both as libarchive's read size and as the size of the buffer that member data passes
// through.
constexpr std::size_t kReadBlock = 1 << 20;

// A hidden directory below the public directory that holds the photographs until they are
// moved into place; the static file route never serves hidden names. Removed with whatever
// is left in it.
class Staging {
 public:
  // Must succeed before root() or dir() is used. The descriptors are opened with O_PATH, so they
  // serve only as starting points for the *at calls.
  Result<void> Create(const std::string& root) {
    root_ = Fd(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (root_.get() < 0) {
      return MakeError("opening the public directory " + root + ": " + std::strerror(errno));
    }
    auto suffix = helpers::GenerateRandomString(12);
    if (!suffix) return suffix.error();
    name_ = ".restore-" + *suffix;
    // mkdirat fails if the name exists, so the directory is always a new one of this run.
    if (::mkdirat(root_.get(), name_.c_str(), 0700) != 0) {
      return MakeError("creating " + root + "/" + name_ + ": " + std::strerror(errno));
    }
    // Set only once the directory exists: the destructor takes an empty path to mean there is
    // nothing to remove.
    path_ = std::filesystem::path(root) / name_;
    dir_ = Fd(OpenBeneath(root_.get(), name_, O_PATH | O_DIRECTORY));
    if (dir_.get() < 0) return MakeError("opening " + path_.string() + ": " + std::strerror(errno));
    return {};
  }
  ~Staging() {
    if (path_.empty()) return;
    // The overload with an error code reports failure without throwing for it, as a destructor
    // must not let an exception out.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  int root() const { return root_.get(); }
  int dir() const { return dir_.get(); }

 private:
  Fd root_;
  Fd dir_;
  std::string name_;
  std::filesystem::path path_;
};

// What was measured while a member was read, for comparison with what the manifest claims.
struct Read {
  int64_t size = 0;
  std::string sha256;
};

// For the first photograph, "public/ab/c.jpg", the target is "ab/c.jpg" and the staged name is
// "0".
struct StagedFile {
  std::string member;
  std::string target;  // relative to the public directory
  std::string staged;  // name in the staging directory
};

// Everything the archive held, read and checksummed; nothing is changed yet.
struct Loaded {
  // Kept apart from `rows`, so that the size of `rows` counts table members only.
  std::string manifest;
  std::map<std::string, std::string> rows;  // member -> JSON text
  std::vector<StagedFile> files;
  // Holds every member by its full name, the manifest included. It serves to find duplicates, to
  // check sizes and checksums, and to look up the photographs that rows name.
  std::map<std::string, Read> members;
};

std::string Quote(std::string_view name) {
  std::string out(1, '"');
  out.append(name);
  out += '"';
  return out;
}

Error Damaged(archive* a) {
  const char* text = archive_error_string(a);
  return MakeError(std::string("the archive is damaged or not a backup: ") +
                   (text ? text : "unreadable"));
}

// Decides from the header alone, before any data of the member is read. Links, absolute paths and
// ".." get their own messages; whatever else does not fit the layout is an unexpected member.
Result<void> CheckEntry(archive_entry* entry, const std::string& name) {
  // A hard link is recorded as a link target and not as a file type, so the type alone would not
  // reveal it.
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
      archive_entry_filetype(entry) == AE_IFLNK) {
    return MakeError("member " + Quote(name) + " is a link");
  }
  if (name.starts_with('/')) return MakeError("member " + Quote(name) + " has an absolute path");
  for (std::string_view rest = name;;) {
    const std::size_t slash = rest.find('/');
    // Compares whole components, so a name such as "a..b" passes.
    if (rest.substr(0, slash) == "..") {
      return MakeError("member " + Quote(name) + " has \"..\" in its path");
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (archive_entry_filetype(entry) != AE_IFREG) {
    return MakeError("member " + Quote(name) + " is not a regular file");
  }
  // Past this point a name is the manifest itself, or a plain path under "tables/" or "public/".
  // ReadArchive relies on this when it sorts members by prefix alone. A bare "public/" fails
  // because its last component is empty.
  const bool known = name == kManifestMember ||
                     ((name.starts_with(kTablesPrefix) || name.starts_with(kPublicPrefix)) &&
                      IsPlainRelativePath(name));
  if (!known) return MakeError("unexpected member " + Quote(name));
  return {};
}

Result<void> WriteAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than offered, so the rest is offered again until nothing is left; a
  // call interrupted by a signal is simply repeated.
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

// Reads every member: text members into memory, photographs into the staging directory.
Result<Loaded> ReadArchive(const std::string& path, Staging& staging, const Progress& progress) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  // Only zstd and tar are enabled of libarchive's many filters and formats.
  archive_read_support_filter_zstd(a.get());
  archive_read_support_format_tar(a.get());
  if (archive_read_open_filename(a.get(), path.c_str(), kReadBlock) != ARCHIVE_OK) {
    return Damaged(a.get());
  }
  Loaded loaded;
  std::string block(kReadBlock, '\0');
  int64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(a.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    // This includes ARCHIVE_WARN: a header that libarchive could read only with reservations ends
    // the restore.
    if (next != ARCHIVE_OK) return Damaged(a.get());
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return MakeError("a member has no readable name");
    const std::string name = raw_name;
    if (auto r = CheckEntry(entry, name); !r) return r.error();
    if (loaded.members.contains(name)) {
      return MakeError("member " + Quote(name) + " appears twice");
    }
    const bool text = !name.starts_with(kPublicPrefix);
    // An early refusal by the size in the header. The loop below counts the bytes that really
    // arrive, which covers an entry without a stated size.
    if (text && archive_entry_size(entry) > kMaxTextMember) {
      return MakeError("member " + Quote(name) + " is too large");
    }

    Fd staged;
    std::string staged_name;
    if (!text) {
      // The number of photographs so far is the file name, so member names never reach the staging
      // directory and need no subdirectories there.
      staged_name = std::to_string(loaded.files.size());
      staged = Fd(OpenBeneath(staging.dir(), staged_name, O_WRONLY | O_CREAT | O_EXCL, 0644));
      if (staged.get() < 0) {
        return MakeError(std::string("staging a photograph: ") + std::strerror(errno));
      }
    }
    Sha256 sha;
    std::string content;
    int64_t size = 0;
    for (;;) {
      // Data comes in blocks of at most 1 MiB, so a photograph of any size needs only this one
      // buffer.
      const la_ssize_t n = archive_read_data(a.get(), block.data(), block.size());
      if (n < 0) return Damaged(a.get());
      if (n == 0) break;
      const std::string_view piece(block.data(), static_cast<std::size_t>(n));
      sha.Update(piece);
      size += n;
      if (text) {
        // Checked before the append, so `content` never grows past the limit.
        if (size > kMaxTextMember) return MakeError("member " + Quote(name) + " is too large");
        content += piece;
      } else if (auto w = WriteAll(staged.get(), piece); !w) {
        return w.error();
      }
    }
    // Recorded only after the whole member has been read. From here on a second member of this
    // name is refused.
    loaded.members[name] = Read{size, sha.Hex()};
    bytes += size;
    if (name == kManifestMember) {
      loaded.manifest = std::move(content);
    } else if (text) {
      loaded.rows[name] = std::move(content);
    } else {
      loaded.files.push_back({name, name.substr(kPublicPrefix.size()), staged_name});
    }
    // One line per thousand members; the shift by 20 turns bytes into whole MiB, rounded down.
    if (progress && loaded.members.size() % 1000 == 0) {
      progress("restore: " + std::to_string(loaded.members.size()) + " members, " +
               std::to_string(bytes >> 20) + " MiB read");
    }
  }
  if (!loaded.members.contains(std::string(kManifestMember))) {
    return MakeError("not a Cubbyhold backup: it has no manifest.json");
  }
  return loaded;
}

// One table as the manifest describes it. `members` keeps the manifest's order, which is also the
// order of insertion, and `rows` is the number counted in the JSON arrays.
struct TablePlan {
  std::string name;
  std::vector<std::string> columns;
  int64_t rows = 0;
  std::vector<std::string> members;
};

struct Plan {
  std::vector<std::string> migrations;
  std::map<std::string, TablePlan> tables;
};

// Accepts a null pointer, so the result of if_contains can be passed straight in and an absent key
// is reported like one of the wrong type.
Result<std::string> StringOf(const json::value* v, std::string_view what) {
  if (!v || !v->is_string()) return MakeError("the manifest has no valid " + std::string(what));
  return std::string(v->get_string());
}

Result<std::vector<std::string>> Strings(const json::value* v, std::string_view what) {
  if (!v || !v->is_array()) return MakeError("the manifest has no valid " + std::string(what));
  std::vector<std::string> out;
  for (const auto& item : v->get_array()) {
    if (!item.is_string()) return MakeError("the manifest has no valid " + std::string(what));
    out.emplace_back(item.get_string());
  }
  return out;
}

// Every photograph a row names must be in the archive, so the restored rows never name a
// missing file.
Result<void> CheckPhotographs(const Loaded& loaded, const std::string& table,
                              const json::array& rows) {
  for (const auto& p : kPhotographColumns) {
    // Tables without a photograph column pass without a look at their rows.
    if (p.table != table) continue;
    for (const auto& row : rows) {
      const json::object* o = row.if_object();
      const json::value* image = o ? o->if_contains(p.column) : nullptr;
      const json::string* name = image ? image->if_string() : nullptr;
      // The stored name "/ab.jpg" is looked up as "public/ab.jpg". A row that is not an object,
      // lacks the column or holds null there fails as well.
      if (!name || !name->starts_with('/') ||
          !loaded.members.contains(std::string(kPublicPrefix) + std::string(name->subview(1)))) {
        return MakeError("a row of " + table + " names a photograph the archive lacks" +
                         (name ? ": " + std::string(*name) : std::string()));
      }
    }
  }
  return {};
}

// The manifest read and checked against what the archive held: its format, and every member
// present exactly once with its size and checksum.
Result<Plan> CheckManifest(const Loaded& loaded) {
  boost::system::error_code ec;
  json::value parsed = json::parse(loaded.manifest, ec);
  if (ec || !parsed.is_object()) return MakeError("manifest.json is not a JSON object");
  const json::object& m = parsed.get_object();
  auto format = StringOf(m.if_contains("format"), "format");
  if (!format || *format != kFormatName)
    return MakeError("not a Cubbyhold backup (manifest format)");
  const json::value* version = m.if_contains("format_version");
  // The format name is checked first, so a foreign file is reported as such and not as a wrong
  // version.
  if (!version || !version->is_int64() || version->get_int64() < 1) {
    return MakeError("the manifest has no valid format_version");
  }
  if (version->get_int64() > kFormatVersion) {
    return MakeError("the archive has format version " + std::to_string(version->get_int64()) +
                     "; this program reads versions up to " + std::to_string(kFormatVersion));
  }

  const json::value* members = m.if_contains("members");
  if (!members || !members->is_array()) return MakeError("the manifest has no valid members");
  std::set<std::string> listed;
  for (const auto& item : members->get_array()) {
    const json::object* o = item.if_object();
    auto name = StringOf(o ? o->if_contains("name") : nullptr, "member name");
    auto sha = StringOf(o ? o->if_contains("sha256") : nullptr, "member checksum");
    const json::value* size = o ? o->if_contains("size") : nullptr;
    if (!name || !sha || !size || !size->is_int64()) {
      return MakeError("the manifest has an invalid member entry");
    }
    auto found = loaded.members.find(*name);
    // The manifest cannot list itself, because it would have to contain its own checksum.
    if (found == loaded.members.end() || *name == kManifestMember) {
      return MakeError("member " + Quote(*name) + " of the manifest is missing");
    }
    if (found->second.size != size->get_int64()) {
      return MakeError("member " + Quote(*name) + " has the wrong size");
    }
    if (found->second.sha256 != *sha)
      return MakeError("checksum mismatch in member " + Quote(*name));
    listed.insert(*name);
  }
  // The loop above proved that every listed member is in the archive; this one proves the reverse,
  // so nothing unlisted gets through.
  for (const auto& [name, read] : loaded.members) {
    if (name != kManifestMember && !listed.contains(name)) {
      return MakeError("member " + Quote(name) + " is not in the manifest");
    }
  }

  Plan plan;
  auto migrations = Strings(m.if_contains("migrations"), "migrations");
  if (!migrations) return migrations.error();
  plan.migrations = std::move(*migrations);
  const json::value* tables = m.if_contains("tables");
  if (!tables || !tables->is_array()) return MakeError("the manifest has no valid tables");
  // The rows members claimed so far. A member can be claimed once only, otherwise its rows would
  // be loaded twice.
  std::set<std::string> row_members;
  for (const auto& item : tables->get_array()) {
    const json::object* o = item.if_object();
    auto name = StringOf(o ? o->if_contains("name") : nullptr, "table name");
    if (!name) return name.error();
    auto columns = Strings(o->if_contains("columns"), "columns of " + *name);
    if (!columns) return columns.error();
    auto chunks = Strings(o->if_contains("members"), "members of " + *name);
    if (!chunks) return chunks.error();
    const json::value* rows = o->if_contains("rows");
    if (!rows || !rows->is_int64()) return MakeError("the manifest has no row count of " + *name);
    int64_t counted = 0;
    for (const auto& chunk : *chunks) {
      auto text = loaded.rows.find(chunk);
      if (text == loaded.rows.end() || !row_members.insert(chunk).second) {
        return MakeError("rows member " + Quote(chunk) + " of " + *name + " is missing");
      }
      // The parsed array lives for one round only, to count and check the rows. The insert later
      // uses the original text.
      json::value array = json::parse(text->second, ec);
      if (ec || !array.is_array()) {
        return MakeError("member " + Quote(chunk) + " is not a JSON array");
      }
      counted += static_cast<int64_t>(array.get_array().size());
      if (auto r = CheckPhotographs(loaded, *name, array.get_array()); !r) return r.error();
    }
    // If the manifest says 1500 rows and the members hold 1000 and 499, the counted 1499 stops the
    // restore here.
    if (counted != rows->get_int64()) {
      return MakeError("table " + *name + " holds " + std::to_string(counted) +
                       " rows, the manifest says " + std::to_string(rows->get_int64()));
    }
    plan.tables[*name] = TablePlan{*name, std::move(*columns), counted, std::move(*chunks)};
  }
  // Each claimed member was found in `rows` and counted once, so equal sizes mean that none is
  // left unclaimed.
  if (row_members.size() != loaded.rows.size()) {
    return MakeError("the archive has rows no table of the manifest names");
  }
  return plan;
}

// The database must have every migration, table and column the backup was taken with.
Result<void> CheckSchema(const Plan& plan, const std::vector<std::string>& migrations,
                         const std::vector<Table>& tables) {
  // The comparison goes one way: the database may have migrations, tables and columns that the
  // backup lacks. Such columns are not named in the insert and take their defaults.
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
      if (std::find(found->columns.begin(), found->columns.end(), c) == found->columns.end()) {
        return MakeError("the database has no column " + c + " in table " + name);
      }
    }
  }
  return {};
}

// Restore calls this twice: early without a transaction, to fail fast, and again under the table
// locks, where the answer stays true. EXISTS lets PostgreSQL stop at the first row.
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
  explicit Placement(Staging& staging) : staging_(staging) {}
  Placement(const Placement&) = delete;
  Placement& operator=(const Placement&) = delete;
  ~Placement() {
    // Without Keep, the files go back under their staged names, and Staging then deletes them with
    // its directory.
    if (kept_) return;
    for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
      ::renameat(staging_.root(), it->first.c_str(), staging_.dir(), it->second.c_str());
    }
    // Directories were recorded parent first, so walking backwards removes the innermost first.
    // This has to follow the files' return, since AT_REMOVEDIR removes only empty directories.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      ::unlinkat(staging_.root(), it->c_str(), AT_REMOVEDIR);
    }
  }

  Result<void> Place(const StagedFile& f) {
    if (auto r = Parents(f.target); !r) return r;
    // RENAME_NOREPLACE makes the test for an existing file and the move one step, so a file that
    // appears in between is not overwritten either.
    if (::renameat2(staging_.dir(), f.staged.c_str(), staging_.root(), f.target.c_str(),
                    RENAME_NOREPLACE) != 0) {
      return MakeError("cannot place /" + f.target + ": " + std::strerror(errno));
    }
    // Recorded only after a successful move, so the destructor never takes out a file that was
    // there before.
    placed_.emplace_back(f.target, f.staged);
    return {};
  }

  void Keep() { kept_ = true; }

 private:
  // For "a/b/c.jpg" this looks at "a" and then "a/b"; the last component is the file itself and is
  // left alone.
  Result<void> Parents(const std::string& target) {
    for (std::size_t slash = target.find('/'); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
      const std::string dir = target.substr(0, slash);
      // A link that leads out of the public directory does not open here, and mkdirat then fails
      // because the name is taken, so no photograph is placed through it.
      Fd existing(OpenBeneath(staging_.root(), dir, O_PATH | O_DIRECTORY));
      if (existing.get() >= 0) continue;
      if (::mkdirat(staging_.root(), dir.c_str(), 0755) != 0) {
        return MakeError("cannot create /" + dir + ": " + std::strerror(errno));
      }
      // Only directories made here are noted; existing ones must survive an undo.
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

asio::awaitable<Result<Summary>> Service::Restore(std::string archive_path, Progress progress) {
  // Refuse a database with data before reading a possibly large archive.
  auto tables = co_await ReadTables(*pool_, nullptr);
  if (!tables) co_return tables.error();
  if (auto r = co_await CheckEmpty(*pool_, nullptr, *tables); !r) co_return r.error();
  auto migrations = co_await ReadMigrations(*pool_, nullptr);
  if (!migrations) co_return migrations.error();

  // Declared before the transaction and the placement, so it is destroyed after both and its
  // directory still exists when files are moved back.
  Staging staging;
  if (auto r = staging.Create(root_); !r) co_return r.error();
  auto loaded = ReadArchive(archive_path, staging, progress);
  if (!loaded) co_return loaded.error();
  auto plan = CheckManifest(*loaded);
  if (!plan) co_return plan.error();
  if (auto r = CheckSchema(*plan, *migrations, *tables); !r) co_return r.error();
  for (const auto& f : loaded->files) {
    // The target becomes a path below the public directory, so it is checked by itself, without
    // the prefix.
    if (!IsPlainRelativePath(f.target)) co_return MakeError("unexpected member " + Quote(f.member));
  }

  // Under READ COMMITTED each statement sees what was committed before it began, so the second
  // emptiness check also sees rows committed while the lock was awaited.
  auto tx = co_await pool_->Begin(db::IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  // Nobody writes the tables until the commit, so the emptiness seen below still holds then.
  std::vector<std::string> quoted;
  for (const Table& t : *tables) quoted.push_back(t.quoted);
  // LOCK TABLE with an empty list would be a syntax error.
  if (!quoted.empty()) {
    // This mode conflicts with the lock that INSERT, UPDATE and DELETE take, while plain reads go
    // on.
    auto locked = co_await pool_->Query(
        &*tx, "LOCK TABLE " + base::Join(quoted, ", ") + " IN SHARE ROW EXCLUSIVE MODE");
    if (!locked) co_return locked.error();
  }
  if (auto r = co_await CheckEmpty(*pool_, &*tx, *tables); !r) co_return r.error();

  Summary summary;
  // ReadTables put parents first, so the rows that a foreign key names are already there when the
  // child table is loaded.
  for (const Table& t : *tables) {
    auto planned = plan->tables.find(t.name);
    // A table newer than the backup stays empty.
    if (planned == plan->tables.end()) continue;
    std::vector<std::string> columns;
    // Takes the columns in the database's order and with its own quoting; the manifest's names are
    // only compared, so no text from the archive becomes part of the SQL. CheckSchema has already
    // made sure that each wanted column exists.
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const auto& wanted = planned->second.columns;
      if (std::find(wanted.begin(), wanted.end(), t.columns[i]) != wanted.end()) {
        columns.push_back(t.quoted_columns[i]);
      }
    }
    const std::string list = base::Join(columns, ", ");
    // OVERRIDING SYSTEM VALUE is what lets the stored ids into columns that are GENERATED ALWAYS
    // AS IDENTITY. json_populate_recordset converts each JSON object to the table's row type, and
    // the member's text travels as the parameter $1.
    const std::string insert = "INSERT INTO " + t.quoted + " (" + list +
                               ") OVERRIDING SYSTEM VALUE SELECT " + list +
                               " FROM json_populate_recordset(NULL::" + t.quoted + ", $1::json)";
    for (const auto& member : planned->second.members) {
      // at() finds its entry because CheckManifest accepted only members present in `rows`.
      db::Params params{db::P(loaded->rows.at(member))};
      auto inserted = co_await pool_->Query(&*tx, insert, std::move(params));
      if (!inserted) co_return MakeError("loading " + t.name + ": " + inserted.error().message);
    }
    summary.rows[t.name] = planned->second.rows;
    if (progress)
      progress("restore: " + t.name + ": " + std::to_string(planned->second.rows) + " rows");
  }

  // Identity and serial sequences continue after the highest id restored.
  auto sequences = co_await ReadSequences(*pool_, &*tx);
  if (!sequences) co_return sequences.error();
  for (const auto& s : *sequences) {
    auto t = std::find_if(tables->begin(), tables->end(),
                          [&](const Table& x) { return x.name == s.table; });
    if (t == tables->end()) continue;
    db::Params params{db::P(s.sequence)};
    // After setval with 41, a sequence that counts by one gives 42 next. For an empty table max is
    // NULL and the WHERE leaves no row, so setval is not called and the sequence keeps its start.
    auto moved =
        co_await pool_->Query(&*tx,
                              "SELECT setval($1::regclass, m) FROM (SELECT max(" + s.quoted_column +
                                  ") AS m FROM " + t->quoted + ") AS highest WHERE m IS NOT NULL",
                              std::move(params));
    if (!moved) co_return moved.error();
  }

  // Declared last, so on a failed return it is destroyed first and hands the files back while the
  // staging directory still exists.
  Placement placement(staging);
  for (const auto& f : loaded->files) {
    if (auto r = placement.Place(f); !r) co_return r.error();
  }
  ::syncfs(staging.root());
  // The sync is requested before the commit, so that rows do not become durable ahead of the files
  // they name.
  if (auto r = co_await pool_->Commit(*tx); !r) co_return r.error();
  // Must follow the successful commit: set earlier, a failed commit would leave photographs behind
  // without rows.
  placement.Keep();
  summary.photographs = static_cast<int64_t>(loaded->files.size());
  // Counts uncompressed member bytes, the manifest included, not the size of the archive file.
  for (const auto& [name, read] : loaded->members) summary.bytes += read.size;
  co_return summary;
}

}  // namespace cubbyhold::services::backup
