/*
 * Writes a backup as one compressed tar stream, handed piece by piece to a caller's sink, from a
 * single database transaction and the photograph files on disk. Begin opens the read-only
 * transaction and reads the table list and migrations; Write takes that Snapshot and uses its
 * transaction for every query. Write adds the photographs first, then the trash's pictures, then
 * the rows as JSON chunks, and the manifest at the end. The photographs come before the rows
 * because those that cannot be opened decide which rows are left out. Bytes flow from Writer into
 * ArchiveOut, gather in its pending buffer, and leave through Drain.
 */
#include <archive.h>
#include <archive_entry.h>
#include <date/date.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>

#include "build_info.h"
#include "internal/base/fd.h"
#include "internal/base/text.h"
#include "internal/models/small_picture.h"
#include "internal/services/backup/backup.h"
#include "internal/services/backup/catalogue.h"
#include "internal/services/backup/members.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::backup {

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using base::MakeError;
using base::Result;

constexpr std::size_t kReadBlock = 1 << 20;
// Archive bytes are handed on in pieces of about this size, so memory stays flat however
// large the photograph collection is.
constexpr std::size_t kDrainAt = 1 << 20;
constexpr int64_t kChunkRows = 10000;
// Checked after a row is appended, so a chunk can exceed this by up to one row. Whichever of the
// two limits is met first ends the chunk.
constexpr std::size_t kChunkBytes = 8 << 20;
// Each round trip holds at most 2000 rows in memory, so five full fetches fill a chunk of 10000
// rows unless its byte limit comes first.
constexpr std::string_view kFetch = "FETCH 2000 FROM backup_rows";
constexpr std::string_view kClose = "CLOSE backup_rows";
// The image names of every trash record, by record.
constexpr std::string_view kTrashImages =
    "SELECT t.id, e->>'image' FROM trash t, jsonb_array_elements(coalesce(t.rows->'place_image', "
    "'[]') || coalesce(t.rows->'thing_image', '[]')) e ORDER BY 1, 2";
constexpr std::chrono::seconds kProgressEvery{2};

// The tar + zstd stream through libarchive, whose output waits in pending() until the
// coroutine hands it to the sink.
class ArchiveOut {
 public:
  // Open registers this object's address with libarchive as callback data, so the object must stay
  // where it is; the deleted copy operations rule out moving too.
  ArchiveOut() : a_(archive_write_new()) {}
  ArchiveOut(const ArchiveOut&) = delete;
  ArchiveOut& operator=(const ArchiveOut&) = delete;
  // Freeing an archive that was never closed, as after an early error, can still flush through
  // OnWrite. That works because pending_ is destroyed only after this body has run.
  ~ArchiveOut() { archive_write_free(a_); }

  Result<void> Open() {
    // Format, filter and block size must be set before the open call. A last block of 1 byte means
    // the end of the stream is not padded. Anything but ARCHIVE_OK, warnings included, counts as
    // failure.
    if (archive_write_set_format_pax_restricted(a_) != ARCHIVE_OK ||
        archive_write_add_filter_zstd(a_) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK ||
        archive_write_open(a_, this, nullptr, &ArchiveOut::OnWrite, nullptr) != ARCHIVE_OK) {
      return Failure();
    }
    return {};
  }

  // The size goes into the tar header ahead of the content, so it must be known here, and the Data
  // calls that follow must add up to exactly that many bytes.
  Result<void> Header(const std::string& name, int64_t size, time_t mtime) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), size);
    archive_entry_set_mtime(entry.get(), mtime, 0);
    if (archive_write_header(a_, entry.get()) != ARCHIVE_OK) return Failure();
    return {};
  }

  Result<void> Data(std::string_view bytes) {
    if (archive_write_data(a_, bytes.data(), bytes.size()) < 0) return Failure();
    return {};
  }

  // Flushes what the compressor still holds and the end of the archive into pending_, so a drain
  // has to follow.
  Result<void> Close() {
    if (archive_write_close(a_) != ARCHIVE_OK) return Failure();
    return {};
  }

  std::string& pending() { return pending_; }

 private:
  static la_ssize_t OnWrite(archive*, void* self, const void* buffer, size_t size) {
    static_cast<ArchiveOut*>(self)->pending_.append(static_cast<const char*>(buffer), size);
    // Returning the full size tells libarchive that everything was taken; a smaller number would
    // make it offer the rest again.
    return static_cast<la_ssize_t>(size);
  }
  base::Error Failure() const {
    // libarchive may have no text for an error, and building a string from null is undefined,
    // hence the fallback.
    const char* text = archive_error_string(a_);
    return MakeError(std::string("writing the archive: ") + (text ? text : "unknown failure"));
  }

  archive* a_;
  std::string pending_;
};

// One archive in the making. Open comes first, then any number of Member and File calls, each
// awaited before the next because they share one tar stream, and Finish once at the end.
class Writer {
 public:
  Writer(workers::Workers& lane, Sink sink, Progress progress)
      : lane_(lane), sink_(std::move(sink)), progress_(std::move(progress)) {
    // Taken once and cut to whole seconds: every member's modification time and the manifest's
    // creation time agree, and the formatted time has no fraction.
    now_ = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }

  Result<void> Open() { return out_.Open(); }

  // For content already in memory. Both arguments are references, so the caller keeps them alive
  // until the await completes. The member is recorded only after its data was accepted.
  asio::awaitable<Result<void>> Member(const std::string& name, std::string_view data) {
    Sha256 sha;
    sha.Update(data);
    if (auto r = out_.Header(name, static_cast<int64_t>(data.size()), Mtime()); !r) co_return r;
    if (auto r = out_.Data(data); !r) co_return r;
    members_.push_back({name, static_cast<int64_t>(data.size()), sha.Hex()});
    co_return co_await Drain(false);
  }

  // The file's bytes as its descriptor reads them; reading and compressing run on the lane, a
  // block at a time, so the I/O thread keeps serving.
  asio::awaitable<Result<void>> File(const std::string& name, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      co_return MakeError("photograph " + name + " is not a regular file");
    }
    // The size is fixed here for the header. Bytes appended to the file later are not read, while
    // a file that becomes shorter ends in an error, since the header's promise could no longer be
    // kept.
    const auto size = static_cast<int64_t>(st.st_size);
    if (auto r = out_.Header(name, size, Mtime()); !r) co_return r;
    Sha256 sha;
    std::string block(kReadBlock, '\0');
    for (int64_t done = 0; done < size;) {
      // Captures the coroutine's locals by reference. They stay valid, and are not touched from
      // two threads at once, because the coroutine is suspended until the step has finished.
      auto step = [&]() -> Result<std::size_t> {
        const auto want = static_cast<std::size_t>(std::min<int64_t>(size - done, kReadBlock));
        const ssize_t got = ::read(fd, block.data(), want);
        if (got < 0) return MakeError("reading photograph " + name + ": " + std::strerror(errno));
        if (got == 0) return MakeError("photograph " + name + " shrank while it was read");
        const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
        sha.Update(bytes);
        if (auto r = out_.Data(bytes); !r) return r.error();
        return static_cast<std::size_t>(got);
      };
      auto got = co_await lane_.Run(step);
      if (!got) co_return got.error();
      // Advances by what was really read, so short reads just take more rounds. With full reads, a
      // file of 2621440 bytes takes three: 1048576, 1048576 and 524288.
      done += static_cast<int64_t>(*got);
      if (auto r = co_await Drain(false); !r) co_return r;
    }
    // An empty file skips the loop and is still recorded, with size 0 and the checksum of no
    // bytes.
    members_.push_back({name, size, sha.Hex()});
    // Counts files, not pictures: a photograph stored with its small picture adds two.
    ++summary_.photographs;
    co_return Result<void>{};
  }

  // The member list is built before the manifest's own header is written, so the manifest does not
  // list itself. Close must precede the final drain, because it produces the last bytes.
  asio::awaitable<Result<void>> Finish(json::object manifest) {
    json::array members;
    for (const auto& m : members_) {
      members.push_back(json::object{{"name", m.name}, {"size", m.size}, {"sha256", m.sha256}});
    }
    manifest["members"] = std::move(members);
    const std::string text = json::serialize(manifest);
    if (auto r =
            out_.Header(std::string(kManifestMember), static_cast<int64_t>(text.size()), Mtime());
        !r) {
      co_return r;
    }
    if (auto r = out_.Data(text); !r) co_return r;
    if (auto r = out_.Close(); !r) co_return r;
    co_return co_await Drain(true);
  }

  std::string CreatedAt() const { return date::format("%FT%TZ", now_); }
  Summary& summary() { return summary_; }

 private:
  struct Written {
    std::string name;
    int64_t size;
    std::string sha256;
  };

  time_t Mtime() const { return std::chrono::system_clock::to_time_t(now_); }

  // Hands over the whole buffer once it reaches kDrainAt, or whatever is there when all is set.
  // With 1.5 MiB pending, one piece of 1.5 MiB goes out.
  asio::awaitable<Result<void>> Drain(bool all) {
    std::string& pending = out_.pending();
    if (pending.empty() || (!all && pending.size() < kDrainAt)) co_return Result<void>{};
    std::string piece;
    // Swapping empties the shared buffer before the await, and the piece lives in this coroutine's
    // frame while the sink uses it.
    piece.swap(pending);
    summary_.bytes += static_cast<int64_t>(piece.size());
    if (auto r = co_await sink_(piece); !r) co_return r;
    Report(all);
    co_return Result<void>{};
  }

  // Limits messages to one per interval, except the last, which is sent regardless. Row totals
  // come from the summary, which Write updates after each fetched batch.
  void Report(bool last) {
    if (!progress_) return;
    const auto t = std::chrono::steady_clock::now();
    if (!last && t - reported_ < kProgressEvery) return;
    reported_ = t;
    int64_t rows = 0;
    for (const auto& [table, n] : summary_.rows) rows += n;
    // The shift turns bytes into whole MiB, rounding down: 1572864 bytes show as 1.
    progress_("backup: " + std::to_string(summary_.photographs) + " photograph files, " +
              std::to_string(rows) + " rows, " + std::to_string(summary_.bytes >> 20) +
              " MiB written");
  }

  workers::Workers& lane_;
  Sink sink_;
  Progress progress_;
  ArchiveOut out_;
  std::vector<Written> members_;
  Summary summary_;
  std::chrono::sys_seconds now_;
  // Starts at construction, so the first message comes no sooner than one interval into the
  // backup, unless the final drain comes earlier.
  std::chrono::steady_clock::time_point reported_ = std::chrono::steady_clock::now();
};

const PhotographColumn* PhotographsOf(const Table& t) {
  for (const auto& p : kPhotographColumns) {
    if (p.table == t.name) return &p;
  }
  return nullptr;
}

// Relies on columns and quoted_columns running in parallel, index by index. An empty result means
// the table has no such column, and callers then skip their photograph handling.
std::string QuotedColumn(const Table& t, std::string_view column) {
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    if (t.columns[i] == column) return t.quoted_columns[i];
  }
  return {};
}

}  // namespace

asio::awaitable<Result<Snapshot>> Service::Begin() {
  // A backup lasts minutes: its snapshot stays off the connections that requests share.
  auto tx = co_await pool_->BeginApart(db::IsolationLevel::kRepeatableRead);
  if (!tx) co_return tx.error();
  // Before the first query, which fixes the snapshot. UTC makes the rows' text independent of
  // the server's zone, so two backups of equal data have equal checksums.
  auto read_only =
      co_await pool_->ExecScript(&*tx, "SET TRANSACTION READ ONLY; SET LOCAL TimeZone = 'UTC'");
  if (!read_only) co_return read_only.error();
  // Read inside the same transaction as the later row queries, so the table list and migrations
  // match the data that is written.
  auto tables = co_await ReadTables(*pool_, &*tx);
  if (!tables) co_return tables.error();
  auto migrations = co_await ReadMigrations(*pool_, &*tx);
  if (!migrations) co_return migrations.error();
  co_return Snapshot{std::move(*tx), std::move(*tables), std::move(*migrations)};
}

asio::awaitable<Result<Summary>> Service::Write(Snapshot snapshot, Sink sink, Progress progress) {
  db::Tx* tx = &snapshot.tx;
  Writer w(lane_, std::move(sink), std::move(progress));
  if (auto r = w.Open(); !r) co_return r.error();
  // O_PATH gives a descriptor that serves only as the starting point for the lookups beneath it;
  // the directory itself is not read.
  base::Fd root(::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    co_return MakeError("opening the public directory " + root_ + ": " + std::strerror(errno));
  }

  // The photographs the snapshot's image rows name, each opened now, while the snapshot
  // holds its row. A delete removes the row before the file, so a file that is gone belongs
  // to a row already deleted: both stay out.
  std::set<std::string> names;
  // The set merges names from all the tables, so a photograph used by several rows is stored once,
  // and the files go out in sorted order.
  for (const Table& t : snapshot.tables) {
    const PhotographColumn* photos = PhotographsOf(t);
    if (!photos) continue;
    const std::string column = QuotedColumn(t, photos->column);
    if (column.empty()) continue;
    auto rows = co_await pool_->Query(tx, "SELECT DISTINCT " + column + " FROM " + t.quoted);
    if (!rows) co_return rows.error();
    for (int r = 0; r < rows->Size(); ++r) names.emplace(rows->Text(r, 0));
  }
  std::vector<std::string> left_out;
  for (const std::string& name : names) {
    // Stored names are expected with a leading slash: "/a/b.jpg" becomes "a/b.jpg". One without it
    // becomes the empty string rather than being used as it stands.
    const std::string relative = name.starts_with('/') ? name.substr(1) : std::string();
    base::Fd fd(IsPlainRelativePath(relative)
                    ? base::OpenBeneath(root.get(), relative.c_str(), O_RDONLY)
                    : -1);
    if (fd.get() < 0) {
      // Kept in its stored form, slash included, because the row query below compares it with the
      // column's value.
      left_out.push_back(name);
      continue;
    }
    if (auto r = co_await w.File(std::string(kPublicPrefix) + relative, fd.get()); !r) {
      co_return r.error();
    }
    const std::string small = models::SmallPictureName(relative);
    // The small picture is optional: if it does not open, the photograph and its row stay in the
    // backup and nothing is added to left_out.
    base::Fd small_fd(base::OpenBeneath(root.get(), small.c_str(), O_RDONLY));
    if (small_fd.get() >= 0) {
      if (auto r = co_await w.File(std::string(kPublicPrefix) + small, small_fd.get()); !r) {
        co_return r.error();
      }
    }
  }
  w.summary().left_out = left_out;

  // The photographs the trash keeps, from its hidden directory. One that is not there (its
  // record being restored or emptied) stays out; its record is kept all the same.
  for (const Table& t : snapshot.tables) {
    if (t.name != kTrashTable) continue;
    auto rows = co_await pool_->Query(tx, kTrashImages);
    if (!rows) co_return rows.error();
    for (int r = 0; r < rows->Size(); ++r) {
      auto record = rows->Int64(r, 0);
      if (!record) co_return record.error();
      const std::string file = TrashFile(*record, rows->Text(r, 1));
      if (file.empty()) continue;
      for (const std::string& name : {file, models::SmallPictureName(file)}) {
        base::Fd fd(base::OpenBeneath(root.get(), name.c_str(), O_RDONLY));
        if (fd.get() < 0) continue;
        if (auto written = co_await w.File(std::string(kPublicPrefix) + name, fd.get()); !written) {
          co_return written.error();
        }
      }
    }
  }

  // The rows, in chunks of bounded size, through a cursor.
  json::array tables;
  json::array left_out_json(left_out.begin(), left_out.end());
  // Made before the array is moved into the manifest. With nothing left out it is "[]", which
  // yields no elements, so the NOT IN filter keeps every row.
  const std::string left_out_text = json::serialize(left_out_json);
  for (const Table& t : snapshot.tables) {
    std::string sql = "DECLARE backup_rows NO SCROLL CURSOR FOR SELECT row_to_json(t)::text FROM " +
                      t.quoted + " t";
    db::Params params;
    if (const PhotographColumn* photos = PhotographsOf(t)) {
      const std::string column = QuotedColumn(t, photos->column);
      if (!column.empty()) {
        sql += " WHERE t." + column + " NOT IN (SELECT json_array_elements_text($1::json))";
        params.push_back(db::P(left_out_text));
      }
    }
    // Sorting by the key gives the rows a fixed order, so equal data falls into equal chunks. The
    // key needs at least one column for the clause to be valid SQL.
    std::vector<std::string> ordered;
    for (const auto& k : t.key) ordered.push_back("t." + k);
    sql += " ORDER BY " + base::Join(ordered, ", ");
    auto declared = co_await pool_->Query(tx, sql, std::move(params));
    if (!declared) co_return declared.error();

    json::array chunk_names;
    int64_t count = 0;
    int64_t in_chunk = 0;
    std::string chunk;
    // Ends the current chunk and writes it as a member. It resets the text and the row counter,
    // which makes the next row start a new array. Call it only with at least one row in the chunk,
    // or the opening bracket is missing.
    auto flush = [&]() -> asio::awaitable<Result<void>> {
      // Adding 1000000 and dropping the first digit pads the number to six places: chunk 12 gives
      // 1000012, then "000012.json". Names therefore sort in chunk order.
      const std::string name = std::string(kTablesPrefix) + t.name + "/" +
                               std::to_string(1000000 + chunk_names.size()).substr(1) + ".json";
      chunk_names.emplace_back(name);
      chunk += "]";
      auto r = co_await w.Member(name, chunk);
      chunk.clear();
      in_chunk = 0;
      co_return r;
    };
    for (;;) {
      auto rows = co_await pool_->Query(tx, kFetch);
      if (!rows) co_return rows.error();
      // A fetch past the last row returns no rows, which is the only normal way out of this loop.
      if (rows->Size() == 0) break;
      for (int r = 0; r < rows->Size(); ++r) {
        chunk += in_chunk == 0 ? "[" : ",";
        chunk += rows->Text(r, 0);
        ++in_chunk;
        ++count;
        if (in_chunk >= kChunkRows || chunk.size() >= kChunkBytes) {
          if (auto f = co_await flush(); !f) co_return f.error();
        }
      }
      w.summary().rows[t.name] = count;
    }
    // Writes the partly filled last chunk. A table without rows gets no member at all, only a
    // manifest entry with 0 rows and an empty member list.
    if (in_chunk > 0) {
      if (auto f = co_await flush(); !f) co_return f.error();
    }
    // Every table uses the same cursor name within one transaction, so the next DECLARE would fail
    // if this cursor were still open.
    auto closed = co_await pool_->Query(tx, kClose);
    if (!closed) co_return closed.error();
    // Needed for a table without rows, where the loop ends before its own update and the summary
    // would have no entry.
    w.summary().rows[t.name] = count;

    json::array columns(t.columns.begin(), t.columns.end());
    tables.push_back(json::object{{"name", t.name},
                                  {"columns", std::move(columns)},
                                  {"rows", count},
                                  {"members", std::move(chunk_names)}});
  }

  // The manifest, last, naming every member before it.
  json::object manifest{
      {"format", kFormatName},
      {"format_version", kFormatVersion},
      {"program_version", CUBBYHOLD_VERSION},
      {"created_at", w.CreatedAt()},
      {"migrations", json::array(snapshot.migrations.begin(), snapshot.migrations.end())},
      {"tables", std::move(tables)},
      {"left_out", std::move(left_out_json)},
  };
  if (auto r = co_await w.Finish(std::move(manifest)); !r) co_return r.error();
  co_return std::move(w.summary());
}

}  // namespace cubbyhold::services::backup
