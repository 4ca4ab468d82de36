/*
 * Reads a backup archive from start to end and accepts it only if its contents and its manifest
 * agree. Inspect first calls ReadMembers, which vets each header, enforces the size budgets and
 * records sizes and checksums. It then compares the manifest with that record in both directions,
 * parses the row members, and collects in one set the photograph names the rows allow. The result
 * carries the row texts and the member order, which a second reading can follow. Nothing here
 * writes to disk or to the database.
 */
#include "internal/services/backup/reader.h"

#include <archive_entry.h>

#include <boost/json.hpp>
#include <set>

#include "internal/models/small_picture.h"
#include "internal/services/backup/members.h"

namespace cubbyhold::services::backup {

namespace {

namespace json = boost::json;
using base::MakeError;
using base::Result;

// One manifest or row member; the writer keeps them far below this.
constexpr int64_t kMaxTextMember = 64 << 20;
constexpr std::size_t kReadBlock = 1 << 20;     // of a file
constexpr std::size_t kMemberBlock = 64 << 10;  // of a member's bytes

// Rounds down, so 1.5 MiB prints as "1 MiB".
std::string MiB(int64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Decides from the header alone whether a member may be in a backup, before its content is read.
// Links are refused first, so that they get their own message and not the general one for entries
// that are not regular files.
Result<void> CheckEntry(archive_entry* entry, const std::string& name) {
  if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
      archive_entry_filetype(entry) == AE_IFLNK) {
    return MakeError("member " + Quote(name) + " is a link");
  }
  if (name.starts_with('/')) return MakeError("member " + Quote(name) + " has an absolute path");
  for (std::string_view rest = name;;) {
    const std::size_t slash = rest.find('/');
    // Compares whole path elements, so "a..b" passes while "a/../b" does not. When no slash is
    // left, substr takes the rest.
    if (rest.substr(0, slash) == "..") {
      return MakeError("member " + Quote(name) + " has \"..\" in its path");
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  if (archive_entry_filetype(entry) != AE_IFREG) {
    return MakeError("member " + Quote(name) + " is not a regular file");
  }
  // A photograph has exactly one element after "public/files/"; trash members may lie deeper. This
  // is only a check of shape: Inspect later demands that a row allow the exact name.
  const bool photograph = (name.starts_with(kPhotographPrefix) &&
                           name.find('/', kPhotographPrefix.size()) == std::string::npos) ||
                          name.starts_with(kTrashMemberPrefix);
  // IsPlainRelativePath also refuses a bare prefix: "public/files/" ends in an empty element.
  const bool known = name == kManifestMember ||
                     ((name.starts_with(kTablesPrefix) || photograph) && IsPlainRelativePath(name));
  if (!known) return MakeError("unexpected member " + Quote(name));
  return {};
}

// What the first pass saw of a member.
struct Seen {
  // Bytes actually read, not the size in the header; Inspect compares it with the manifest.
  int64_t size = 0;
  std::string sha256;
};

// order keeps the sequence of the archive, which the maps lose and the second reading needs. The
// manifest text is held apart from rows, so that rows contains table data alone.
struct Read {
  std::vector<std::pair<std::string, int64_t>> order;
  std::map<std::string, Seen> seen;
  std::string manifest;
  std::map<std::string, std::string> rows;
};

// Reads every member: the manifest and the rows into memory, the photographs only through the
// checksum.
Result<Read> ReadMembers(const ArchiveSource& source, const ReadLimits& limits,
                         const Progress& progress) {
  auto a = Open(source);
  if (!a) return a.error();
  Read read;
  std::string block(kMemberBlock, '\0');
  // text adds up the bytes read, while photographs adds up the sizes in the headers. Each stays
  // within its limit, which keeps the subtractions below from going negative.
  int64_t text = 0;
  int64_t photographs = 0;
  int64_t bytes = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    const int next = archive_read_next_header(a->get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next != ARCHIVE_OK) return Damaged(a->get());
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) return MakeError("a member has no readable name");
    // Copied because libarchive reuses the entry for the next header.
    const std::string name = raw_name;
    if (auto r = CheckEntry(entry, name); !r) return r.error();
    // The maps are keyed by name, so a second member of the same name would mix its size and
    // content with those of the first.
    if (read.seen.contains(name)) return MakeError("member " + Quote(name) + " appears twice");
    // An entry without a size counts as zero here. Photograph data beyond that is then refused as
    // damage, while text data is still held to the limits as it is read.
    const int64_t listed = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    if (listed < 0) return MakeError("member " + Quote(name) + " has no valid size");

    Seen& seen = read.seen[name];
    if (name.starts_with(kPublicPrefix)) {
      // Written as a subtraction so that a huge listed size cannot overflow a sum. With a limit of
      // 100 and 70 already taken, a member of 40 is refused because 40 > 30.
      if (listed > limits.photograph_bytes - photographs) {
        std::string why = "the photographs of the archive take more than " +
                          MiB(limits.photograph_bytes) + " (at member " + Quote(name) + ")";
        if (!limits.photograph_room.empty()) why += "; " + limits.photograph_room;
        return MakeError(why);
      }
      photographs += listed;
      // Checked now so that a damaged photograph is refused before anything is written.
      Sha256 sha;
      for (;;) {
        const la_ssize_t n = archive_read_data(a->get(), block.data(), block.size());
        if (n < 0) return Damaged(a->get());
        if (n == 0) break;
        seen.size += n;
        // The budget was charged with the listed size, so a member that yields more bytes than
        // listed must not pass.
        if (seen.size > listed) return Damaged(a->get());
        sha.Update(std::string_view(block.data(), static_cast<std::size_t>(n)));
      }
      seen.sha256 = sha.Hex();
    } else {
      // Both text limits are tested on the listed size first, which also bounds the reserve below,
      // and again on the bytes as they arrive.
      if (listed > kMaxTextMember) return MakeError("member " + Quote(name) + " is too large");
      auto over_budget = [&] {
        return MakeError("the manifest and rows of the archive take more than " +
                         MiB(limits.text_bytes) + " (at member " + Quote(name) + ")");
      };
      if (listed > limits.text_bytes - text) return over_budget();
      std::string content;
      content.reserve(static_cast<std::size_t>(listed));
      Sha256 sha;
      for (;;) {
        const la_ssize_t n = archive_read_data(a->get(), block.data(), block.size());
        if (n < 0) return Damaged(a->get());
        if (n == 0) break;
        const std::string_view piece(block.data(), static_cast<std::size_t>(n));
        // Tested before the piece is appended, so content never grows past either limit.
        if (static_cast<int64_t>(content.size() + piece.size()) > kMaxTextMember) {
          return MakeError("member " + Quote(name) + " is too large");
        }
        if (static_cast<int64_t>(content.size() + piece.size()) > limits.text_bytes - text) {
          return over_budget();
        }
        sha.Update(piece);
        content += piece;
      }
      seen.size = static_cast<int64_t>(content.size());
      seen.sha256 = sha.Hex();
      // Charged only once the member is complete; until then the checks above add the current
      // content themselves.
      text += seen.size;
      if (name == kManifestMember) {
        read.manifest = std::move(content);
      } else {
        read.rows[name] = std::move(content);
      }
    }
    read.order.emplace_back(name, seen.size);
    bytes += seen.size;
    if (progress && read.order.size() % 1000 == 0) {
      progress("restore: " + std::to_string(read.order.size()) + " members, " + MiB(bytes) +
               " listed");
    }
  }
  // The manifest may stand anywhere in the archive, so its absence is known only after the last
  // header.
  if (!read.seen.contains(std::string(kManifestMember))) {
    return MakeError("not a Cubbyhold backup: it has no manifest.json");
  }
  return read;
}

// Takes the pointer that if_contains returns, so a missing key and a value of the wrong type give
// the same error.
Result<std::string> StringOf(const json::value* v, std::string_view what) {
  if (!v || !v->is_string()) return MakeError("the manifest has no valid " + std::string(what));
  return std::string(v->get_string());
}

// One item that is not a string spoils the whole list; an empty array is valid.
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
// missing file; the member names the rows allow (each photograph and its small picture) are
// gathered.
Result<void> CheckPhotographs(const Read& read, const std::string& table, const json::array& rows,
                              std::set<std::string>& named) {
  // Tables without a photograph column match nothing here and pass unchecked.
  for (const auto& p : kPhotographColumns) {
    if (p.table != table) continue;
    for (const auto& row : rows) {
      const json::object* o = row.if_object();
      const json::value* image = o ? o->if_contains(p.column) : nullptr;
      const json::string* name = image ? image->if_string() : nullptr;
      // The stored name "/files/a.jpg" loses its slash and becomes the member
      // "public/files/a.jpg". A row that is no object, or whose column is absent or null, fails in
      // the same way as one whose file is missing.
      if (!name || !name->starts_with('/') ||
          !read.seen.contains(std::string(kPublicPrefix) + std::string(name->subview(1)))) {
        return MakeError("a row of " + table + " names a photograph the archive lacks" +
                         (name ? ": " + std::string(*name) : std::string()));
      }
      named.insert(std::string(kPublicPrefix) + std::string(name->subview(1)));
      // The small picture is allowed but not required: its presence is not tested.
      named.insert(std::string(kPublicPrefix) + models::SmallPictureName(name->subview(1)));
    }
  }
  return {};
}

// The trash's photographs its records name, each with its small picture, may be in the archive
// (a record being restored when the backup ran has none).
void AllowTrashFiles(const std::string& table, const json::array& rows,
                     std::set<std::string>& named) {
  // Records that do not have the expected form are skipped, not refused. Their names then stay out
  // of the set, so a member that only such a record would explain is refused at the end of
  // Inspect.
  if (table != kTrashTable) return;
  for (const auto& row : rows) {
    const json::object* o = row.if_object();
    const json::value* id = o ? o->if_contains("id") : nullptr;
    const json::value* kept = o ? o->if_contains("rows") : nullptr;
    if (!id || !id->is_int64() || !kept || !kept->is_object()) continue;
    for (const std::string_view key : kTrashImageKeys) {
      const json::value* images = kept->get_object().if_contains(key);
      if (!images || !images->is_array()) continue;
      for (const auto& image : images->get_array()) {
        const json::value* name =
            image.is_object() ? image.get_object().if_contains("image") : nullptr;
        if (!name || !name->is_string()) continue;
        const std::string file = TrashFile(id->get_int64(), name->get_string());
        // TrashFile returns an empty string for a name outside "/files/" or with further path
        // elements, and such a name allows no member.
        if (file.empty()) continue;
        named.insert(std::string(kPublicPrefix) + file);
        named.insert(std::string(kPublicPrefix) + models::SmallPictureName(file));
      }
    }
  }
}

}  // namespace

std::string Quote(std::string_view name) {
  std::string out(1, '"');
  out.append(name);
  out += '"';
  return out;
}

// libarchive may have no message to give, for instance when ReadMembers itself finds a member
// longer than listed; the fallback text covers the null pointer.
base::Error Damaged(archive* a) {
  const char* text = archive_error_string(a);
  return MakeError(std::string("the archive is damaged or not a backup: ") +
                   (text ? text : "unreadable"));
}

// Only zstd and tar are enabled, so other formats and compressions fail to open or to read. An
// empty path selects the bytes in memory. The unique_ptr frees the handle on the early returns
// too.
Result<ArchiveReader> Open(const ArchiveSource& source) {
  ArchiveReader a(archive_read_new(), archive_read_free);
  if (!a) return MakeError("cannot read archives (out of memory)");
  archive_read_support_filter_zstd(a.get());
  archive_read_support_format_tar(a.get());
  const int opened =
      source.path.empty()
          ? archive_read_open_memory(a.get(), source.bytes.data(), source.bytes.size())
          : archive_read_open_filename(a.get(), source.path.c_str(), kReadBlock);
  if (opened != ARCHIVE_OK) return Damaged(a.get());
  return a;
}

// The manifest read and checked against what the archive held: its format, and every member
// present exactly once with its size and checksum.
Result<Inspected> Inspect(const ArchiveSource& source, const ReadLimits& limits,
                          const Progress& progress) {
  // From here on the checks work on what was recorded in memory; the archive is not read again.
  auto read = ReadMembers(source, limits, progress);
  if (!read) return read.error();
  boost::system::error_code ec;
  json::value parsed = json::parse(read->manifest, ec);
  if (ec || !parsed.is_object()) return MakeError("manifest.json is not a JSON object");
  const json::object& m = parsed.get_object();
  auto format = StringOf(m.if_contains("format"), "format");
  if (!format || *format != kFormatName) {
    return MakeError("not a Cubbyhold backup (manifest format)");
  }
  const json::value* version = m.if_contains("format_version");
  // Boost.JSON stores a whole number as int64 when it fits and as uint64 or double otherwise, so
  // the type test also refuses values that are out of range.
  if (!version || !version->is_int64() || version->get_int64() < 1) {
    return MakeError("the manifest has no valid format_version");
  }
  // Older versions are accepted; only a newer one is refused.
  if (version->get_int64() > kFormatVersion) {
    return MakeError("the archive has format version " + std::to_string(version->get_int64()) +
                     "; this program reads versions up to " + std::to_string(kFormatVersion));
  }

  const json::value* members = m.if_contains("members");
  if (!members || !members->is_array()) return MakeError("the manifest has no valid members");
  std::map<std::string, std::string> listed;
  for (const auto& item : members->get_array()) {
    const json::object* o = item.if_object();
    auto name = StringOf(o ? o->if_contains("name") : nullptr, "member name");
    auto sha = StringOf(o ? o->if_contains("sha256") : nullptr, "member checksum");
    const json::value* size = o ? o->if_contains("size") : nullptr;
    if (!name || !sha || !size || !size->is_int64()) {
      return MakeError("the manifest has an invalid member entry");
    }
    auto found = read->seen.find(*name);
    // The manifest cannot list itself, since its checksum would have to be part of the text it
    // covers.
    if (found == read->seen.end() || *name == kManifestMember) {
      return MakeError("member " + Quote(*name) + " of the manifest is missing");
    }
    if (found->second.size != size->get_int64()) {
      return MakeError("member " + Quote(*name) + " has the wrong size");
    }
    if (found->second.sha256 != *sha) {
      return MakeError("checksum mismatch in member " + Quote(*name));
    }
    // Listed twice, both entries must hold, as each does for a text member.
    if (auto [it, added] = listed.emplace(*name, *sha); !added && it->second != *sha) {
      return MakeError("checksum mismatch in member " + Quote(*name));
    }
  }
  // The loop above showed that each listed member exists. This one shows the reverse, so the two
  // sets are equal apart from the manifest.
  for (const auto& [name, seen] : read->seen) {
    if (name != kManifestMember && !listed.contains(name)) {
      return MakeError("member " + Quote(name) + " is not in the manifest");
    }
  }

  Inspected out;
  auto migrations = Strings(m.if_contains("migrations"), "migrations");
  if (!migrations) return migrations.error();
  out.migrations = std::move(*migrations);
  const json::value* tables = m.if_contains("tables");
  if (!tables || !tables->is_array()) return MakeError("the manifest has no valid tables");
  std::set<std::string> row_members;
  std::set<std::string> named;
  for (const auto& item : tables->get_array()) {
    const json::object* o = item.if_object();
    auto name = StringOf(o ? o->if_contains("name") : nullptr, "table name");
    if (!name) return name.error();
    // o cannot be null here: without an object, StringOf has already failed on the name.
    auto columns = Strings(o->if_contains("columns"), "columns of " + *name);
    if (!columns) return columns.error();
    auto chunks = Strings(o->if_contains("members"), "members of " + *name);
    if (!chunks) return chunks.error();
    const json::value* rows = o->if_contains("rows");
    if (!rows || !rows->is_int64()) return MakeError("the manifest has no row count of " + *name);
    int64_t counted = 0;
    for (const auto& chunk : *chunks) {
      auto text = read->rows.find(chunk);
      // The insert runs only when the member was found, and it fails if a table has already
      // claimed that member. row_members therefore holds only names that are in read->rows, which
      // the size comparison after the loop relies on.
      if (text == read->rows.end() || !row_members.insert(chunk).second) {
        return MakeError("rows member " + Quote(chunk) + " of " + *name + " is missing");
      }
      // The parsed array lives for one pass only. What the restore loads later is the text, which
      // stays in read->rows.
      json::value array = json::parse(text->second, ec);
      if (ec || !array.is_array()) {
        return MakeError("member " + Quote(chunk) + " is not a JSON array");
      }
      counted += static_cast<int64_t>(array.get_array().size());
      if (auto r = CheckPhotographs(*read, *name, array.get_array(), named); !r) {
        return r.error();
      }
      AllowTrashFiles(*name, array.get_array(), named);
    }
    if (counted != rows->get_int64()) {
      return MakeError("table " + *name + " holds " + std::to_string(counted) +
                       " rows, the manifest says " + std::to_string(rows->get_int64()));
    }
    out.tables[*name] = TablePlan{*name, std::move(*columns), counted, std::move(*chunks)};
  }
  // As row_members is a subset of the row members read, equal sizes mean that each of them belongs
  // to a table.
  if (row_members.size() != read->rows.size()) {
    return MakeError("the archive has rows no table of the manifest names");
  }
  // Only what the rows name goes below the public directory.
  for (const auto& [name, size] : read->order) {
    // Has to wait until all tables are parsed, because a later table may still add the name.
    if (name.starts_with(kPublicPrefix) && !named.contains(name)) {
      return MakeError("member " + Quote(name) +
                       " is not a photograph that a row names, nor the small picture of one");
    }
  }

  for (auto& [name, size] : read->order) {
    // The lookup comes before the name is moved out below. The manifest is not in listed, so its
    // checksum stays empty.
    auto sha = listed.find(name);
    if (name.starts_with(kPublicPrefix)) ++out.photographs;
    out.bytes += size;
    out.members.push_back(
        {std::move(name), size, sha == listed.end() ? std::string() : std::move(sha->second)});
  }
  out.rows = std::move(read->rows);
  return out;
}

}  // namespace cubbyhold::services::backup
