// Backup and restore through the admin command and the streamed route, against real servers,
// real databases and real photograph files.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"
#include "tests/support/wire.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
namespace t = cubbyhold::testing;
using namespace std::chrono_literals;

// ---- Archives, read and written with libarchive apart from the service's own code ----

struct Entry {
  std::string name;
  std::string content;
  unsigned type = AE_IFREG;
  std::string symlink;
  // A hard link keeps the regular file type in a tar archive, so WriteEntries recognises one by
  // this field being set and not by the type.
  std::string hardlink;
  // Instead of content: this many bytes of fill, written a block at a time.
  int64_t repeat = 0;
  char fill = 0;
};

// A positive repeat wins over content, so an entry can stand for gigabytes that are never held in
// memory: a repeat of 4 << 30 gives 4294967296 while content stays empty.
int64_t SizeOf(const Entry& e) {
  return e.repeat > 0 ? e.repeat : static_cast<int64_t>(e.content.size());
}

// Calls back with the entry's bytes a block at a time.
template <class F>
void EachBlock(const Entry& e, F f) {
  // An entry without repeat is handed over in one call, even when its content is empty, so the
  // callback runs at least once for it.
  if (e.repeat == 0) {
    f(std::string_view(e.content));
    return;
  }
  const std::string block(1 << 20, e.fill);
  // The counter drops by a whole block each time and the last piece is cut to what is left. With a
  // repeat of 2.5 MiB the callback gets 1 MiB, 1 MiB and 0.5 MiB, and the counter ends below zero,
  // which stops the loop.
  for (int64_t left = e.repeat; left > 0; left -= static_cast<int64_t>(block.size())) {
    f(std::string_view(block).substr(
        0, static_cast<std::size_t>(std::min<int64_t>(left, block.size()))));
  }
}

// The hash is fed through EachBlock, the same source WriteEntries takes its bytes from, so the
// checksum fits what is written, and a 4 GiB entry needs only one block of memory.
std::string Sha256Of(const Entry& e) {
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  EachBlock(e, [&](std::string_view b) { EVP_DigestUpdate(ctx.get(), b.data(), b.size()); });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first, then the low half: 0x3f becomes "3f". The 32 bytes of
    // a SHA-256 digest so become 64 lower-case characters.
    out += "0123456789abcdef"[digest[i] >> 4];
    out += "0123456789abcdef"[digest[i] & 15];
  }
  return out;
}

// Returns the entries in the order they have in the archive, each with its whole content in
// memory. Tests rely on that order to match members with the manifest's list. A file that
// libarchive cannot open throws, which fails the calling test.
std::vector<Entry> ReadEntries(const fs::path& file) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  archive_read_support_filter_all(a.get());
  archive_read_support_format_all(a.get());
  if (archive_read_open_filename(a.get(), file.c_str(), 65536) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a.get()));
  }
  std::vector<Entry> out;
  archive_entry* e = nullptr;
  while (archive_read_next_header(a.get(), &e) == ARCHIVE_OK) {
    // Only the name and the type are taken from the header, and the content is filled in below.
    // Link targets and the repeat fields keep their defaults, so an entry read here is written
    // back by WriteEntries from its content.
    Entry entry{archive_entry_pathname(e), {}, archive_entry_filetype(e)};
    char block[65536];
    for (la_ssize_t n; (n = archive_read_data(a.get(), block, sizeof block)) > 0;) {
      entry.content.append(block, static_cast<std::size_t>(n));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Writes the entries in the given order. With zstd false the same tar stream is packed with gzip,
// which gives the tests an archive whose members are in order but whose compression the restore
// does not accept.
void WriteEntries(const fs::path& file, const std::vector<Entry>& entries, bool zstd = true) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  if (zstd) {
    archive_write_add_filter_zstd(a.get());
  } else {
    archive_write_add_filter_gzip(a.get());
  }
  archive_write_open_filename(a.get(), file.c_str());
  for (const auto& en : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, en.name.c_str());
    archive_entry_set_filetype(e, en.type);
    archive_entry_set_perm(e, 0644);
    if (!en.symlink.empty()) archive_entry_set_symlink(e, en.symlink.c_str());
    if (!en.hardlink.empty()) archive_entry_set_hardlink(e, en.hardlink.c_str());
    // The size has to be in the header before any data follows. A link of either kind has no data
    // of its own, so it announces 0, and the condition further down that writes the data must stay
    // the same as this one.
    archive_entry_set_size(e, en.type == AE_IFREG && en.hardlink.empty() ? SizeOf(en) : 0);
    archive_write_header(a.get(), e);
    if (en.type == AE_IFREG && en.hardlink.empty()) {
      EachBlock(en, [&](std::string_view b) { archive_write_data(a.get(), b.data(), b.size()); });
    }
    archive_entry_free(e);
  }
  // Closing writes the end of the archive and flushes the compressor, so the file is complete
  // before a caller hands it to the admin command.
  archive_write_close(a.get());
}

// Looks the manifest up by name wherever it stands, and throws when there is none, so that a
// comparison of two manifests cannot pass on two empty objects.
json::object Manifest(const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    if (e.name == "manifest.json") return json::parse(e.content).as_object();
  }
  throw std::runtime_error("no manifest");
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  // The stream is a temporary that is destroyed at the end of the statement, so the file is
  // flushed and closed when the function returns. A file that exists is overwritten.
  std::ofstream(file, std::ios::binary) << bytes;
}

// The same length and seed give the same bytes in every run, since the standard fixes the sequence
// of mt19937. Each byte is the low eight bits of one draw, so the result hardly compresses, and
// archives of it stay about as large as their photographs.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

// Every file below a directory with its content, by relative path.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).string();
    // Directories are entered too, under a marker instead of content, and hidden names are not
    // skipped. An empty map therefore means that not even an empty or hidden staging directory was
    // left behind.
    out[rel] = e.is_regular_file() ? t::ReadFile(e.path()) : std::string("<dir>");
  }
  return out;
}

// The manifest's member list made anew for the entries (every one but the manifest, in order),
// so that an archive built by hand passes the manifest's checks.
std::vector<Entry> Listed(std::vector<Entry> entries) {
  json::array members;
  for (const auto& e : entries) {
    // The manifest cannot list itself, since its own hash would change with the list.
    if (e.name == "manifest.json") continue;
    members.push_back(json::object{{"name", e.name}, {"size", SizeOf(e)}, {"sha256", Sha256Of(e)}});
  }
  for (auto& e : entries) {
    if (e.name != "manifest.json") continue;
    // Only the member list is replaced, and the other fields of the manifest stay as they were.
    // Entries without a manifest come back unchanged.
    json::object m = json::parse(e.content).as_object();
    m["members"] = std::move(members);
    e.content = json::serialize(m);
    break;
  }
  return entries;
}

// A tar header (ustar, the size in base-256) announcing a member of any size.
std::string TarHeader(const std::string& name, uint64_t size) {
  // A header is one 512-byte block. Starting from zeros ends each text field with a NUL, because
  // each copy below stops short of its field's end; a name is cut at 99 characters for that
  // reason.
  std::string h(512, '\0');
  name.copy(h.data(), 99);
  std::string("0000644").copy(h.data() + 100, 7);
  std::string("0000000").copy(h.data() + 108, 7);
  std::string("0000000").copy(h.data() + 116, 7);
  // The high bit in the first byte of the size field says that the size is binary and not octal
  // text, which could not express sizes of 8 GiB and more.
  h[124] = static_cast<char>(0x80);
  // The size goes in with its lowest byte last, at offset 135, and its highest at offset 128. For
  // 1 << 50 the bits fall in byte 6, so offset 129 holds 4 and the other seven bytes are 0.
  for (int i = 0; i < 8; ++i) h[135 - i] = static_cast<char>((size >> (8 * i)) & 0xff);
  std::string("00000000000").copy(h.data() + 136, 11);
  // The checksum is defined as the sum over the header with its own field read as eight spaces, so
  // the spaces must be in place before the bytes are added up.
  std::string(8, ' ').copy(h.data() + 148, 8);
  h[156] = '0';
  std::string("ustar").copy(h.data() + 257, 5);
  std::string("00").copy(h.data() + 263, 2);
  unsigned sum = 0;
  for (char c : h) sum += static_cast<unsigned char>(c);
  char field[8];
  std::snprintf(field, sizeof field, "%06o", sum);
  // Seven characters are copied, the six octal digits and the NUL after them. The eighth place
  // keeps its space, which is the form tar readers expect.
  std::string(field, 7).copy(h.data() + 148, 7);
  return h;
}

// While it lives, the highest resident memory of the cubbyhold-admin this process runs and the
// most bytes found below a directory (hidden staging included).
class PeakSampler {
 public:
  // The thread starts inside the constructor and uses the other members at once. They are ready
  // because members are initialised in the order of their declaration, and the thread is declared
  // last; keep it there.
  explicit PeakSampler(fs::path dir) : dir_(std::move(dir)), thread_([this] { Run(); }) {}
  ~PeakSampler() { Stop(); }
  // May be called more than once. Tests call it as soon as the restore has ended, so that the
  // peaks no longer change while they are compared, and the destructor calls it again for a test
  // that left early.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int64_t memory_kib() const { return memory_kib_; }
  int64_t disk_bytes() const { return disk_bytes_; }

 private:
  void Run() {
    // Only children of this test process count, so an admin command started by another test
    // program on the same machine does not disturb the figures.
    const std::string parent = std::to_string(::getpid());
    while (!stop_) {
      std::error_code ec;
      // Entries of /proc that are no process, and processes that end while they are looked at,
      // have no readable status file. Their line loop then ends at once, the name stays empty, and
      // they are passed over.
      for (const auto& p : fs::directory_iterator("/proc", ec)) {
        std::ifstream status(p.path() / "status");
        std::string line, name;
        bool ours = false;
        int64_t hwm = 0;
        while (std::getline(status, line)) {
          if (line.starts_with("Name:")) name = line.substr(line.find_first_not_of(" \t", 5));
          if (line.starts_with("PPid:")) {
            ours = line.substr(line.find_first_not_of(" \t", 5)) == parent;
          }
          // VmHWM is the kernel's own high-water mark for the process, in KiB, so a peak between
          // two samples still shows in the next one. The number is read up to the unit behind it.
          if (line.starts_with("VmHWM:")) hwm = std::stoll(line.substr(6));
        }
        // Decided after the whole file is read, so the order of its lines does not matter. The
        // kernel cuts process names to 15 characters, which this name just fills; a longer name
        // for the tool would never match.
        if (ours && name == "cubbyhold-admin") memory_kib_ = std::max<int64_t>(memory_kib_, hwm);
      }
      int64_t bytes = 0;
      // Files may appear and vanish during the walk, since the restore runs at the same time. The
      // error codes make the walk or the single size end quietly instead of throwing out of the
      // thread, which would end the whole test program.
      for (fs::recursive_directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code size_ec;
        if (it->is_regular_file(size_ec)) bytes += static_cast<int64_t>(it->file_size(size_ec));
      }
      // Unlike the memory figure, this is the largest of the samples taken. Only this thread
      // writes the peaks, so reading and storing in two steps loses nothing.
      disk_bytes_ = std::max(disk_bytes_.load(), bytes);
      std::this_thread::sleep_for(2ms);
    }
  }

  fs::path dir_;
  std::atomic<bool> stop_ = false;
  std::atomic<int64_t> memory_kib_ = 0;
  std::atomic<int64_t> disk_bytes_ = 0;
  std::thread thread_;
};

// ---- The admin command ----

fs::path TempDir(const std::string& tag) {
  std::string pattern = (fs::temp_directory_path() / ("cubbyhold-" + tag + "-XXXXXX")).string();
  // mkdtemp replaces the six X in the string itself, which is why the pattern is a local that may
  // be changed and is then returned. The caller removes the directory.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

// The data tables, as the tests know them.
constexpr const char* kTables[] = {"place",
                                   "thing",
                                   "place_thing",
                                   "tag",
                                   "thing_tag",
                                   "place_image",
                                   "thing_image",
                                   "thing_notification",
                                   "user",
                                   "thing_quantity",
                                   "field",
                                   "thing_field_value",
                                   "place_field_value"};

// Adds up the rows of all the tables above, so a single number shows whether a refused restore
// left anything anywhere. The names are quoted because user is a reserved word in PostgreSQL.
int64_t RowsIn(const t::ScratchDatabase& db) {
  int64_t n = 0;
  for (const char* table : kTables) {
    n += std::stoll(*db.Sql(std::string("SELECT count(*) FROM \"") + table + "\"").at(0).at(0));
  }
  return n;
}

// One database, server and archive are made for the whole suite and shared by its tests. They must
// leave the shared rows and photographs as seeded: later tests compare a new backup, or a restored
// copy, with the archive made at the start. A test that needs broken or changed data works in a
// Fresh target of its own.
class BackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = t::CreateScratchDatabase().release();
    server_ = new t::ServerProcess(t::DefaultConfig(db_->settings()));
    token_ = new std::string(t::TokenFor("backup-tester"));
    work_ = new fs::path(TempDir("backup"));
    // Seeding comes before the backup below, since the archive must hold these rows and files, and
    // after the server's start, since it uses the API and the server's public directory.
    Seed();
    auto made = t::RunAdmin(db_->settings(), {"-public", server_->public_dir().string(), "backup",
                                              "--output", Archive().string()});
    ASSERT_EQ(made.status, 0) << made.stderr_text;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*work_, ec);
    delete work_;
    delete token_;
    // The server goes before the database it is connected to.
    delete server_;
    delete db_;
  }

  static fs::path Archive() { return *work_ / "first.tar.zst"; }

  // Stores a photograph the way an upload would leave it, a file and a row that names it as
  // /files/NAME, without going through the service. The bytes are random and no real image, which
  // is enough for a backup that copies them as they are.
  static std::string Photo(const std::string& table, const std::string& owner_column,
                           const std::string& owner, const std::string& name, std::size_t size,
                           bool small) {
    const std::string image = "/files/" + name;
    const fs::path dir = server_->public_dir() / "files";
    // The size is also the seed, so photographs of different sizes have different bytes and one
    // cannot pass for another.
    WriteFile(dir / name, RandomBytes(size, static_cast<unsigned>(size)));
    if (small) {
      // The small picture takes its name from the photograph: house.jpg gets house-small.jpg. Its
      // content names its owner, so a mix-up shows in a comparison.
      const std::string stem = name.substr(0, name.rfind('.'));
      WriteFile(dir / (stem + "-small" + name.substr(name.rfind('.'))), "small " + name);
    }
    db_->Sql("INSERT INTO " + table + " (" + owner_column + ", image) VALUES ($1, $2)",
             {owner, image});
    return image;
  }

  // Every kind of row, ids with gaps, titles that need escaping, and photographs (some with
  // small pictures).
  static void Seed() {
    t::HttpClient http(server_->port());
    // Users are made through the API and not by SQL, so that the service hashes the passwords. The
    // sign-in after the round trip then proves that the hashes came through.
    for (const auto& [name, password] :
         {std::pair{"alice", "alice-password"}, std::pair{"bob", "bob-password"}}) {
      json::object body{{"username", name}, {"password", password}};
      auto r = http.Json("POST", "/api/v1/users", json::serialize(body), *token_);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    // The deleted row uses up an id that the sequence does not give out again. A restore that
    // numbered the places anew would therefore answer with other ids than the original.
    const std::string gone = db_->One("INSERT INTO place (title) VALUES ('gone') RETURNING id");
    db_->Sql("DELETE FROM place WHERE id = $1", {gone});
    const std::string house = db_->One("INSERT INTO place (title) VALUES ('House') RETURNING id");
    const std::string kitchen = db_->One(
        "INSERT INTO place (title, parent_id) VALUES ('Kitchen', $1) RETURNING id", {house});
    const std::string drawer = db_->One(
        "INSERT INTO place (title, parent_id) VALUES ('Dräwer \"top\" <&>', $1) RETURNING id",
        {kitchen});
    db_->One("INSERT INTO place (title) VALUES ('Garage') RETURNING id");
    std::vector<std::string> things;
    for (const auto& [title, place] :
         {std::pair{"Spoon", kitchen}, std::pair{"Knife, sharp", drawer},
          std::pair{"=SUM(A1)", drawer}, std::pair{"Lamp\nwith a newline", house}}) {
      // The thing and its link to a place are made in one statement, so no thing is ever without a
      // place. A restore refuses such things. The title is also used in the description: Spoon is
      // described as "about Spoon".
      things.push_back(
          db_->One("WITH t AS (INSERT INTO thing (title, description) VALUES ($1, 'about ' || $1) "
                   "RETURNING id), l AS (INSERT INTO place_thing (thing_id, place_id) "
                   "SELECT id, $2 FROM t) SELECT id FROM t",
                   {title, place}));
    }
    const std::string red =
        db_->One("INSERT INTO tag (title, style) VALUES ('red', 'c1') RETURNING id");
    const std::string blue =
        db_->One("INSERT INTO tag (title, style) VALUES ('blue', '{\"x\":1}') RETURNING id");
    for (const auto& [thing, tag] :
         {std::pair{things[0], red}, std::pair{things[0], blue}, std::pair{things[1], blue}}) {
      db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)", {thing, tag});
    }
    // One date long past, with milliseconds that must survive the round trip, and one three days
    // ahead, so the route for expired notifications has one of each to tell apart.
    db_->Sql(
        "INSERT INTO thing_notification (thing_id, notification_date) VALUES "
        "($1, '2020-01-02 03:04:05.678+00'), ($2, now() + interval '3 days')",
        {things[0], things[1]});
    Photo("place_image", "place_id", house, "house.jpg", 20000, true);
    Photo("place_image", "place_id", kitchen, "kitchen.png", 3000, false);
    Photo("thing_image", "thing_id", things[0], "spoon.jpg", 300000, true);
    Photo("thing_image", "thing_id", things[0], "spoon2.gif", 5000, false);
    Photo("thing_image", "thing_id", things[1], "knife.tif", 70000, false);
    // One thing is below its minimum, 2 of 3, and the other has no minimum at all, so both a
    // number and a NULL have to come back.
    db_->Sql(
        "INSERT INTO thing_quantity (thing_id, quantity, minimum) VALUES ($1, 2, 3), "
        "($2, 7, NULL)",
        {things[0], things[1]});
    const std::string serial = db_->One(
        "INSERT INTO field (name, type, applies_to) VALUES ('Serial <no>', 'text', 'both') "
        "RETURNING id");
    const std::string colour = db_->One(
        "INSERT INTO field (name, type, options, applies_to, position) VALUES ('Colour', "
        "'choice', '[\"red\", \"blue\"]', 'things', 1) RETURNING id");
    // Field values are JSON, so a text carries its own quotation marks inside the SQL string. The
    // first serial number also has escaped ones within the text.
    db_->Sql(
        "INSERT INTO thing_field_value (thing_id, field_id, value) VALUES "
        "($1, $3, '\"SN-1 \\\"x\\\"\"'), ($1, $4, '\"blue\"'), ($2, $3, '\"SN-2\"')",
        {things[0], things[1], serial, colour});
    db_->Sql("INSERT INTO place_field_value (place_id, field_id, value) VALUES ($1, $2, '\"P-1\"')",
             {house, serial});
  }

  // A database and public directory of their own, the schema applied and nothing in it.
  struct Fresh {
    std::unique_ptr<t::ScratchDatabase> db = t::CreateScratchDatabase();
    fs::path dir = TempDir("restore");
    // Removes the directory first; the database goes afterwards with its member. The form with an
    // error code keeps the destructor from throwing during a failed test.
    ~Fresh() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  };

  static t::ExitResult Restore(const Fresh& target, const fs::path& archive) {
    return t::RunAdmin(target.db->settings(),
                       {"-public", target.dir.string(), "restore", archive.string()});
  }

  // What the API answers on every reading route, for the ids of the fixture.
  static std::vector<std::string> Answers(int port, const t::ScratchDatabase& db) {
    t::HttpClient http(port);
    std::vector<std::string> targets = {"/api/v1/places",
                                        "/api/v1/places/tree",
                                        "/api/v1/tags",
                                        "/api/v1/things/notifications/expired",
                                        "/api/v1/things/search/a",
                                        "/api/v1/fields",
                                        "/api/v1/things/low",
                                        "/api/v1/things/quantities"};
    for (const auto& row : db.Sql("SELECT id FROM place ORDER BY id")) {
      for (const char* p : {"/api/v1/places/", "/api/v1/images/place/", "/api/v1/things/place/"}) {
        targets.push_back(p + *row.at(0));
      }
      targets.push_back("/api/v1/places/" + *row.at(0) + "/nested");
      targets.push_back("/api/v1/places/" + *row.at(0) + "/fields");
    }
    for (const auto& row : db.Sql("SELECT id FROM thing ORDER BY id")) {
      for (const char* p : {"/api/v1/things/", "/api/v1/tags/thing/", "/api/v1/images/thing/",
                            "/api/v1/things/notifications/"}) {
        targets.push_back(p + *row.at(0));
      }
      targets.push_back("/api/v1/things/" + *row.at(0) + "/quantity");
      targets.push_back("/api/v1/things/" + *row.at(0) + "/fields");
    }
    for (const auto& row : db.Sql("SELECT id FROM tag ORDER BY id")) {
      targets.push_back("/api/v1/tags/" + *row.at(0));
    }
    for (const auto& row : db.Sql("SELECT image FROM place_image UNION ALL SELECT image FROM "
                                  "thing_image ORDER BY 1")) {
      targets.push_back(*row.at(0));
    }
    std::vector<std::string> out;
    for (const auto& target : targets) {
      // The time zone is fixed, so dates in the answers come out alike whichever server is asked.
      auto r = http.Get(target, {t::Bearer(*token_), {"Timezone", "Europe/Berlin"}});
      // Photographs by size and hash, so a failure does not print their bytes.
      const std::string body = target.starts_with("/files/")
                                   ? std::to_string(r.body.size()) + " bytes, hash " +
                                         std::to_string(std::hash<std::string>{}(r.body))
                                   : r.body;
      out.push_back(target + " " + std::to_string(r.status) + " " + body);
    }
    out.push_back(
        "/api/v1/export/things.csv " +
        http.Get("/api/v1/export/things.csv", {t::Bearer(*token_), {"Timezone", "Europe/Berlin"}})
            .body);
    return out;
  }

  static t::ScratchDatabase* db_;
  static t::ServerProcess* server_;
  static std::string* token_;
  static fs::path* work_;
};

t::ScratchDatabase* BackupTest::db_ = nullptr;
t::ServerProcess* BackupTest::server_ = nullptr;
std::string* BackupTest::token_ = nullptr;
fs::path* BackupTest::work_ = nullptr;

TEST_F(BackupTest, ArchiveHoldsEveryTableAndPhotographWithItsChecksum) {
  auto entries = ReadEntries(Archive());
  json::object manifest = Manifest(entries);
  EXPECT_EQ(manifest.at("format"), "cubbyhold-backup");
  EXPECT_EQ(manifest.at("format_version"), 1);
  // The manifest is the last entry, which is what lets the loop below compare member i of its list
  // with entry i of the archive.
  EXPECT_EQ(entries.back().name, "manifest.json");

  std::map<std::string, int64_t> rows;
  for (const auto& table : manifest.at("tables").as_array()) {
    rows[std::string(table.at("name").as_string())] = table.at("rows").as_int64();
  }
  for (const char* table : kTables) {
    ASSERT_TRUE(rows.contains(table)) << table;
    EXPECT_EQ(rows[table],
              std::stoll(db_->One(std::string("SELECT count(*) FROM \"") + table + "\"")))
        << table;
  }
  // The record of applied migrations belongs to the target's own schema and is not part of the
  // data.
  EXPECT_FALSE(rows.contains("schema_migrations"));

  // Every member but the manifest is listed with its size and SHA-256; the users' rows carry
  // their password hashes.
  std::set<std::string> names;
  const auto& members = manifest.at("members").as_array();
  // Asserted before the loop, because it indexes both lists with the same number. The one extra
  // entry is the manifest.
  ASSERT_EQ(members.size() + 1, entries.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(members[i].at("name").as_string(), entries[i].name);
    EXPECT_EQ(members[i].at("size").as_int64(), static_cast<int64_t>(entries[i].content.size()));
    // Only the form is checked here: 32 bytes written as hexadecimal digits.
    EXPECT_EQ(members[i].at("sha256").as_string().size(), 64u);
    names.insert(entries[i].name);
  }
  for (const char* photo : {"house.jpg", "house-small.jpg", "kitchen.png", "spoon.jpg",
                            "spoon-small.jpg", "spoon2.gif", "knife.tif"}) {
    const std::string member = std::string("public/files/") + photo;
    ASSERT_TRUE(names.contains(member)) << member;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.name == member; });
    EXPECT_EQ(it->content, t::ReadFile(server_->public_dir() / "files" / photo)) << member;
  }
  bool hashes = false;
  for (const auto& e : entries) {
    if (e.name.starts_with("tables/user/")) {
      hashes = e.content.find(*db_->Sql("SELECT password FROM \"user\" LIMIT 1").at(0).at(0)) !=
               std::string::npos;
    }
  }
  EXPECT_TRUE(hashes);
}

TEST_F(BackupTest, RoundTripRestoresTheSameDataFilesAndAnswers) {
  // A server on the fresh database, restored into while it runs (its tables are empty).
  auto target_db = t::CreateScratchDatabase();
  // Starting the server brings the empty database and the public directory into being before the
  // restore writes into both.
  t::ServerProcess restored_server(t::DefaultConfig(target_db->settings()));
  const fs::path dir = restored_server.public_dir();
  auto restored =
      t::RunAdmin(target_db->settings(), {"-public", dir.string(), "restore", Archive().string()});
  ASSERT_EQ(restored.status, 0) << restored.stderr_text;
  EXPECT_NE(restored.stderr_text.find("restored"), std::string::npos) << restored.stderr_text;

  // The restored files are exactly the archived photographs; nothing staged is left behind.
  auto tree = Tree(dir);
  for (const auto& [rel, content] : tree) {
    if (content != "<dir>") {
      EXPECT_EQ(content, t::ReadFile(server_->public_dir() / rel)) << rel;
    }
  }
  // The seven files are the five photographs of the seed and the two small pictures, for house.jpg
  // and spoon.jpg.
  EXPECT_EQ(tree.size(), 8u);  // files/ and seven photograph files

  // A second backup of the restored data agrees with the first on every count and checksum.
  const fs::path second = *work_ / "second.tar.zst";
  auto again = t::RunAdmin(target_db->settings(),
                           {"-public", dir.string(), "backup", "--output", second.string()});
  ASSERT_EQ(again.status, 0) << again.stderr_text;
  json::object a = Manifest(ReadEntries(Archive()));
  json::object b = Manifest(ReadEntries(second));
  // Only these two parts of the manifests are compared, as they describe the data. Equal member
  // lists mean the same names in the same order with the same sizes and hashes, so the rows are
  // equal byte for byte as well.
  EXPECT_EQ(a.at("tables"), b.at("tables"));
  EXPECT_EQ(a.at("members"), b.at("members"));

  // The API answers alike, and the users sign in with their passwords.
  const auto before = Answers(server_->port(), *db_);
  const auto after = Answers(restored_server.port(), *target_db);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], after[i]);
  t::HttpClient http(restored_server.port());
  auto login = http.Json("POST", "/api/v1/auth/login",
                         R"({"username":"alice","password":"alice-password"})");
  EXPECT_EQ(login.status, 200) << login.body;

  // New rows continue after the highest restored id.
  auto added = http.Json("POST", "/api/v1/places", R"({"title":"Attic"})", *token_);
  ASSERT_EQ(added.status, 200) << added.body;
  // Rows that are restored with their ids do not move the table's sequence by themselves. If the
  // highest restored id is 5, the new place must get 6; a sequence still at its start would hand
  // out an id that is taken or lies in a gap.
  EXPECT_EQ(*target_db->Sql("SELECT max(id) FROM place").at(0).at(0),
            std::to_string(std::stoll(db_->One("SELECT max(id) FROM place")) + 1));
}

TEST_F(BackupTest, RefusesADatabaseThatHasRows) {
  Fresh target;
  // One row in one table is enough for a refusal, even though that table has no connection with
  // the others here.
  target.db->Sql("INSERT INTO tag (title, style) VALUES ('x', 'y')");
  auto r = Restore(target, Archive());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.stderr_text.find("the database is not empty (table tag has rows)"), std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(RowsIn(*target.db), 1);
  EXPECT_TRUE(Tree(target.dir).empty());
}

TEST_F(BackupTest, BadArchivesAreRefusedWithOneLineAndChangeNothing) {
  const auto good = ReadEntries(Archive());
  // Each case changes its own copy of the good entries, so the cases do not depend on their order.
  auto with = [&](auto change) {
    auto entries = good;
    change(entries);
    return entries;
  };
  // Returns the first entry whose name starts with the prefix, as a reference that can be changed
  // in place. The prefix must match an entry, since the result is used without a check.
  auto member = [](std::vector<Entry>& entries, std::string_view prefix) -> Entry& {
    return *std::find_if(entries.begin(), entries.end(),
                         [&](const Entry& e) { return e.name.starts_with(prefix); });
  };
  // Edits the manifest alone and leaves its member list as it is unless the edit changes it. Use
  // Listed instead where the checksums have to fit new content.
  auto manifest_with = [&](std::vector<Entry>& entries, auto edit) {
    Entry& m = member(entries, "manifest.json");
    json::object o = json::parse(m.content).as_object();
    edit(o);
    m.content = json::serialize(o);
  };
  const std::string bytes = t::ReadFile(Archive());

  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"truncated", [&](const fs::path& f) { WriteFile(f, bytes.substr(0, bytes.size() / 2)); },
       "damaged"},
      {"corrupted",
       [&](const fs::path& f) {
         std::string broken = bytes;
         // 64 bytes from a third of the way in are changed, each of them for certain, since XOR
         // with a value other than zero never gives the same byte. Which check notices first
         // depends on where the damage falls, so the case expects no particular text; the empty
         // string is found in any message.
         for (std::size_t i = 0; i < 64; ++i) broken[broken.size() / 3 + i] ^= 0x5a;
         WriteFile(f, broken);
       },
       ""},
      {"not an archive", [&](const fs::path& f) { WriteFile(f, "hello, world\n"); }, "damaged"},
      {"foreign compression", [&](const fs::path& f) { WriteEntries(f, good, false); }, "damaged"},
      {"foreign archive",
       [&](const fs::path& f) {
         WriteEntries(f, {Entry{"README.txt", "hello"}});
       },
       "unexpected member \"README.txt\""},
      {"no manifest",
       [&](const fs::path& f) {
         WriteEntries(f, {Entry{"public/files/a.jpg", "x"}});
       },
       "no manifest.json"},
      {"checksum mismatch",
       [&](const fs::path& f) {
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        // One bit is turned and the length stays, so the size in the manifest
                        // still fits and only the checksum can tell.
                        member(e, "public/files/spoon.jpg").content[100] ^= 1;
                      }));
       },
       "checksum mismatch in member \"public/files/spoon.jpg\""},
      {"row checksum mismatch",
       [&](const fs::path& f) {
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        Entry& rows = member(e, "tables/tag/");
                        // The replacement has the same length and leaves valid JSON, so neither
                        // the size nor the parser would notice the changed row.
                        rows.content.replace(rows.content.find("red"), 3, "RED");
                      }));
       },
       "checksum mismatch in member \"tables/tag/000000.json\""},
      {"newer format",
       [&](const fs::path& f) {
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        manifest_with(e, [](json::object& o) { o["format_version"] = 2; });
                      }));
       },
       "format version 2"},
      {"missing member",
       [&](const fs::path& f) {
         // The member is taken out of the archive but stays in the manifest's list, which is the
         // disagreement this case is about.
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        e.erase(std::find_if(e.begin(), e.end(), [](const Entry& x) {
                          return x.name == "public/files/knife.tif";
                        }));
                      }));
       },
       "member \"public/files/knife.tif\" of the manifest is missing"},
      {"row without its photograph",
       [&](const fs::path& f) {
         // Here the file is taken out of both the archive and the list, so the two agree with each
         // other and only the row in thing_image still names the photograph.
         WriteEntries(
             f, with([&](std::vector<Entry>& e) {
               std::erase_if(e, [](const Entry& x) { return x.name == "public/files/knife.tif"; });
               manifest_with(e, [](json::object& o) {
                 auto& members = o["members"].as_array();
                 members.erase(
                     std::find_if(members.begin(), members.end(), [](const json::value& m) {
                       return m.at("name") == "public/files/knife.tif";
                     }));
               });
             }));
       },
       "a row of thing_image names a photograph the archive lacks: /files/knife.tif"},
      {"dot-dot",
       [&](const fs::path& f) {
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        // Put at the front, so the path is met before any good member. The name is
                        // not in the manifest's list either, but the message must be about the
                        // path, which shows that paths are judged while the archive is read.
                        e.insert(e.begin(), Entry{"public/../../evil", "x"});
                      }));
       },
       "member \"public/../../evil\" has \"..\" in its path"},
      {"absolute",
       [&](const fs::path& f) {
         WriteEntries(f, with([&](std::vector<Entry>& e) {
                        e.insert(e.begin(), Entry{"/tmp/evil", "x"});
                      }));
       },
       "member \"/tmp/evil\" has an absolute path"},
      {"symbolic link",
       [&](const fs::path& f) {
         WriteEntries(
             f, with([&](std::vector<Entry>& e) {
               e.insert(e.begin(), Entry{"public/files/l.jpg", "", AE_IFLNK, "/etc/passwd"});
             }));
       },
       "member \"public/files/l.jpg\" is a link"},
      {"hard link",
       [&](const fs::path& f) {
         WriteEntries(
             f, with([&](std::vector<Entry>& e) {
               // A hard link points back to a member that comes before it in the archive, so this
               // one is appended at the end, after its target and after the manifest.
               e.push_back(Entry{"public/files/h.jpg", "", AE_IFREG, "", "public/files/spoon.jpg"});
             }));
       },
       "member \"public/files/h.jpg\" is a link"},
  };
  // All cases share one target. Anything that a refused archive left behind would show in the
  // checks of that case and of those after it.
  Fresh target;
  const int64_t rows_before = RowsIn(*target.db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The distance from the start of the vector is the index of the case, which gives each archive
    // a file name of its own.
    const fs::path file = *work_ / ("bad-" + std::to_string(&c - cases.data()) + ".tar.zst");
    c.make(file);
    auto r = Restore(target, file);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find(c.expected), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("; nothing was changed\n"), std::string::npos) << r.stderr_text;
    // A single line break means a single line: the reason and the assurance that nothing was
    // changed stand together, with no progress or second error around them.
    EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    EXPECT_EQ(RowsIn(*target.db), rows_before);
    EXPECT_TRUE(Tree(target.dir).empty());
    // Joined below the target directory, public/../../evil climbs to this file, and /tmp/evil
    // names it wherever the temporary directory is /tmp.
    EXPECT_FALSE(fs::exists(fs::temp_directory_path() / "evil"));
  }
}

TEST_F(BackupTest, AFileInTheWayUndoesTheWholeRestore) {
  Fresh target;
  fs::create_directory(target.dir / "files");
  // Only one of the seven files is in the way, so the restore may have placed others before it
  // meets this one.
  WriteFile(target.dir / "files" / "knife.tif", "already here");
  auto r = Restore(target, Archive());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.stderr_text.find("cannot place /files/knife.tif: File exists"), std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(RowsIn(*target.db), 0);
  // The file in the way keeps its content, and no other file is there: whatever had been placed
  // was taken back together with the rows.
  EXPECT_EQ(Tree(target.dir), (std::map<std::string, std::string>{
                                  {"files", "<dir>"}, {"files/knife.tif", "already here"}}));
}

// Archives made to take the restore over: each is refused while it is read, before a file or row
// is written, within a bounded memory. The peaks are recorded as test properties.
TEST_F(BackupTest, HostileArchivesAreRefusedBeforeAnythingIsWritten) {
  const auto good = ReadEntries(Archive());
  // The added members go in just before the manifest, which must stay last, and the list is made
  // anew. Sizes and checksums then all fit, so a refusal can only come from what the added member
  // is.
  auto before_manifest = [&](std::vector<Entry> added) {
    auto entries = good;
    entries.insert(entries.end() - 1, added.begin(), added.end());
    return Listed(std::move(entries));
  };
  std::vector<Entry> rows;
  // Forty members of 60 MiB, 2400 MiB in all, of spaces, which JSON allows around its values. They
  // compress to very little. The numbers start at 100 to stay clear of the pages that the real
  // backup wrote from 000000 on.
  for (int i = 0; i < 40; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "tables/thing/%06d.json", 100 + i);
    rows.push_back(Entry{name, {}, AE_IFREG, {}, {}, int64_t{60} << 20, ' '});
  }
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    std::string expected;
    int64_t memory_mib;  // the most the restore may hold (the admin tool alone takes ~100)
  };
  const std::vector<Case> cases = {
      {"a page below public/",
       [&](const fs::path& f) {
         WriteEntries(f, before_manifest({Entry{"public/evil.html", "<script>x()</script>"}}));
       },
       "unexpected member \"public/evil.html\"", 160},
      {"a page among the photographs",
       [&](const fs::path& f) {
         WriteEntries(f,
                      before_manifest({Entry{"public/files/evil.html", "<script>x()</script>"}}));
       },
       "member \"public/files/evil.html\" is not a photograph that a row names", 160},
      {"the small picture of no photograph",
       [&](const fs::path& f) {
         WriteEntries(f, before_manifest({Entry{"public/files/nobody-small.jpg", "x"}}));
       },
       "member \"public/files/nobody-small.jpg\" is not a photograph that a row names", 160},
      {"a photograph below a directory",
       [&](const fs::path& f) {
         WriteEntries(f, before_manifest({Entry{"public/files/d/house.jpg", "x"}}));
       },
       "unexpected member \"public/files/d/house.jpg\"", 160},
      {"4 GiB of zeros",
       [&](const fs::path& f) {
         // The member is listed with its right size and hash, so the manifest has no objection to
         // it. It is refused because no row names it, and the limits below show that its zeros
         // were neither kept in memory nor written to disk.
         WriteEntries(f,
                      before_manifest({Entry{
                          "public/files/bomb.jpg", {}, AE_IFREG, {}, {}, int64_t{4} << 30, '\0'}}));
       },
       "member \"public/files/bomb.jpg\" is not a photograph that a row names", 160},
      {"a photograph larger than the free disk",
       [&](const fs::path& f) {
         // A bare header that announces 1 PiB, followed by the two zero blocks that end a tar
         // archive: 1536 bytes in all. The name is one that a row could have, so the announced
         // size alone has to bring the refusal.
         WriteFile(
             f, TarHeader("public/files/house.jpg", uint64_t{1} << 50) + std::string(1024, '\0'));
       },
       "the photographs of the archive take more than", 160},
      {"40 row members of 60 MiB",
       [&](const fs::path& f) {
         // The list is not made anew here. The manifest comes last, and the limit is passed before
         // it is reached: members 000100 to 000107 add up to 480 MiB, and 000108 would make it
         // 540, over the 512 allowed.
         auto entries = good;
         entries.insert(entries.end() - 1, rows.begin(), rows.end());
         WriteEntries(f, entries);
       },
       "the manifest and rows of the archive take more than 512 MiB (at member "
       "\"tables/thing/000108.json\")",
       512 + 220},
  };
  Fresh target;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = *work_ / "hostile.tar.zst";
    c.make(file);
    PeakSampler peaks(target.dir);
    auto r = Restore(target, file);
    peaks.Stop();
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.stderr_text.find(c.expected), std::string::npos) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find("; nothing was changed\n"), std::string::npos) << r.stderr_text;
    EXPECT_EQ(std::count(r.stderr_text.begin(), r.stderr_text.end(), '\n'), 1) << r.stderr_text;
    EXPECT_EQ(RowsIn(*target.db), 0);
    EXPECT_TRUE(Tree(target.dir).empty());
    // Not even a staged file was seen below the target while the command ran, which the empty tree
    // after its end could not show.
    EXPECT_EQ(peaks.disk_bytes(), 0);
    // Proves that the sampler found the admin process at all. Without this the upper limit below
    // would also hold for a peak that was never measured.
    EXPECT_GT(peaks.memory_kib(), 0);
    // The limit is in MiB and the peak in KiB: 160 becomes 163840.
    EXPECT_LT(peaks.memory_kib(), c.memory_mib << 10);
    ::testing::Test::RecordProperty(c.name + ": archive bytes",
                                    std::to_string(fs::file_size(file)));
    ::testing::Test::RecordProperty(c.name + ": peak memory KiB",
                                    std::to_string(peaks.memory_kib()));
    ::testing::Test::RecordProperty(c.name + ": peak disk bytes",
                                    std::to_string(peaks.disk_bytes()));
    std::cerr << c.name << ": archive " << fs::file_size(file) << " bytes, peak memory "
              << peaks.memory_kib() << " KiB, peak disk " << peaks.disk_bytes() << " bytes\n";
    fs::remove(file);
  }
}

// Rows whose places do not form a tree are refused with the listing check prints for them.
TEST_F(BackupTest, RowsThatAreNoTreeAreRefusedWithTheCheckListing) {
  // The ids are read from the shared database but used in restored copies. That works because a
  // restore keeps the ids.
  const std::string house = db_->One("SELECT id FROM place WHERE title = 'House'");
  const std::string kitchen = db_->One("SELECT id FROM place WHERE title = 'Kitchen'");
  const std::string spoon = db_->One("SELECT id FROM thing WHERE title = 'Spoon'");
  struct Case {
    std::string name;
    std::vector<std::string> sql;
    std::vector<std::string> lines;  // some of the listing
  };
  const std::vector<Case> cases = {
      {"a cycle of places",
       {"UPDATE place SET parent_id = " + kitchen + " WHERE id = " + house},
       {"unreachable place " + house + " (parent " + kitchen + ") \"House\"",
        "unreachable place " + kitchen + " (parent " + house + ") \"Kitchen\""}},
      {"a thing without a place",
       {"DELETE FROM place_thing WHERE thing_id = " + spoon},
       {"thing without a place " + spoon + " \"Spoon\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The broken rows made by SQL in a restored copy, and their backup.
    Fresh source;
    // The copy is restored from the good archive, so the broken rows never touch the database that
    // the other tests share.
    ASSERT_EQ(Restore(source, Archive()).status, 0);
    for (const auto& sql : c.sql) source.db->Sql(sql);
    // The listing of the check is kept for comparison with what the restore prints later. Status 3
    // says that the check ran and found something.
    auto check = t::RunAdmin(source.db->settings(), {"-public", source.dir.string(), "check"});
    EXPECT_EQ(check.status, 3) << check.stderr_text;
    for (const auto& line : c.lines) {
      EXPECT_NE(check.stdout_text.find(line + "\n"), std::string::npos) << check.stdout_text;
    }
    const fs::path broken = *work_ / "broken.tar.zst";
    auto made = t::RunAdmin(source.db->settings(), {"-public", source.dir.string(), "backup",
                                                    "--output", broken.string()});
    // A backup does not refuse such rows; it is the restore that does.
    ASSERT_EQ(made.status, 0) << made.stderr_text;

    Fresh target;
    PeakSampler peaks(target.dir);
    auto r = Restore(target, broken);
    peaks.Stop();
    EXPECT_EQ(r.status, 1);
    // The restore must print exactly the listing of the check, although it works on rows from an
    // archive and the check on a database that already holds them.
    EXPECT_EQ(r.stdout_text, check.stdout_text);
    // The tables loaded so far are told on the way, the refusal last.
    EXPECT_TRUE(r.stderr_text.ends_with(
        "the archive's places and things do not form a tree (" +
        std::to_string(std::count(check.stdout_text.begin(), check.stdout_text.end(), '\n')) +
        " rows listed); nothing was changed\n"))
        << r.stderr_text;
    EXPECT_EQ(RowsIn(*target.db), 0);
    EXPECT_TRUE(Tree(target.dir).empty());
    // The rows are judged before any photograph is written, so the refusal costs no disk space
    // below the target.
    EXPECT_EQ(peaks.disk_bytes(), 0);
  }
}

TEST_F(BackupTest, StreamedRouteSendsTheSameArchive) {
  t::HttpClient http(server_->port(), 60s);
  auto r = http.Get("/api/v1/backup", {t::Bearer(*token_)});
  ASSERT_EQ(r.status, 200) << r.body;
  // The archive is made while it is sent, so its length is not known when the headers go out.
  EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
  EXPECT_EQ(r.Header("Content-Type"), "application/zstd");
  // Room for ten characters, four digits of the year and two each for month and day with their
  // dashes, and the closing NUL. The date is taken in UTC, as in the service's file name.
  char day[11];
  const std::time_t now = std::time(nullptr);
  std::strftime(day, sizeof day, "%F", std::gmtime(&now));
  EXPECT_EQ(r.Header("Content-Disposition"),
            std::string("attachment; filename=\"cubbyhold-backup-") + day + ".tar.zst\"");
  const fs::path streamed = *work_ / "streamed.tar.zst";
  WriteFile(streamed, r.body);
  // The file of the admin command and the streamed one are compared by their manifests. Equal
  // member lists mean equal names, sizes and hashes for every table page and photograph.
  json::object a = Manifest(ReadEntries(Archive()));
  json::object b = Manifest(ReadEntries(streamed));
  EXPECT_EQ(a.at("tables"), b.at("tables"));
  EXPECT_EQ(a.at("members"), b.at("members"));

  // The connection serves the next request after the last chunk; HEAD sends no body.
  auto head = http.Do("HEAD", "/api/v1/backup", {t::Bearer(*token_)});
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // Without a token the route refuses, on the same client that was just served.
  EXPECT_EQ(http.Get("/api/v1/backup").status, 403);
}

// A row whose file is gone when the backup reaches it stays out with it, and is reported.
TEST(BackupLeavesOut, ARowWhoseFileIsGone) {
  auto db = t::CreateScratchDatabase();
  const fs::path dir = TempDir("orphan");
  fs::create_directories(dir / "public" / "files");
  WriteFile(dir / "public" / "files" / "kept.jpg", "kept");
  db->Sql("INSERT INTO thing (title) VALUES ('x')");
  // The union gives the one thing two image rows, of which only the first has a file on disk.
  db->Sql(
      "INSERT INTO thing_image (thing_id, image) SELECT id, '/files/kept.jpg' FROM thing "
      "UNION ALL SELECT id, '/files/gone.jpg' FROM thing");
  const fs::path archive = dir / "b.tar.zst";
  auto made = t::RunAdmin(db->settings(), {"-public", (dir / "public").string(), "backup",
                                           "--output", archive.string()});
  ASSERT_EQ(made.status, 0) << made.stderr_text;
  EXPECT_NE(made.stderr_text.find("photograph /files/gone.jpg has no file (deleted meanwhile); "
                                  "its row is left out"),
            std::string::npos)
      << made.stderr_text;
  auto entries = ReadEntries(archive);
  json::object manifest = Manifest(entries);
  EXPECT_EQ(manifest.at("left_out"), json::array{"/files/gone.jpg"});
  for (const auto& table : manifest.at("tables").as_array()) {
    if (table.at("name") == "thing_image") {
      // The count in the manifest is of the rows written and not of those in the table, which has
      // two.
      EXPECT_EQ(table.at("rows"), 1);
    }
  }
  for (const auto& e : entries) {
    if (e.name.starts_with("tables/thing_image/")) {
      EXPECT_EQ(e.content.find("gone.jpg"), std::string::npos);
      EXPECT_NE(e.content.find("kept.jpg"), std::string::npos);
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Photographs deleted through the API while the backup reads them: the archive holds a row
// exactly when it holds its file, so the restore finds every file its rows name.
TEST(BackupUnderDeletes, NeverNamesAFileItLacks) {
  auto db = t::CreateScratchDatabase();
  t::ServerProcess server(t::DefaultConfig(db->settings()));
  const std::string token = t::TokenFor("deleter");
  // The thing gets a place although the test is about photographs, because the restore at the end
  // would refuse a thing without one.
  const std::string thing = *db->Sql(
                                   "WITH t AS (INSERT INTO thing (title) VALUES ('box') RETURNING "
                                   "id), p AS (INSERT INTO place (title) VALUES ('shed') RETURNING "
                                   "id), l AS (INSERT INTO place_thing (thing_id, place_id) SELECT "
                                   "t.id, p.id FROM t, p) SELECT id FROM t")
                                 .at(0)
                                 .at(0);
  constexpr int kPhotos = 40;
  std::vector<std::string> ids;
  for (int i = 0; i < kPhotos; ++i) {
    // Adding 100 and dropping the first digit pads the number to two places: 7 becomes 107 and
    // then 07. The order of the names is then the order of the numbers, which the deletes rely on
    // when they go from the last name down.
    const std::string name = "p" + std::to_string(100 + i).substr(1) + ".jpg";
    // Forty files of 3 MiB, 120 MiB that do not compress, keep the backup busy long enough for the
    // deletes to run beside it.
    WriteFile(server.public_dir() / "files" / name, RandomBytes(3 << 20, static_cast<unsigned>(i)));
    ids.push_back(*db->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, $2) RETURNING id",
                           {thing, "/files/" + name})
                       .at(0)
                       .at(0));
  }

  const fs::path dir = TempDir("deletes");
  const fs::path archive = dir / "b.tar.zst";
  std::atomic<bool> done = false;
  std::atomic<int> deleted = 0;
  // Deletes start once the backup's snapshot has read the image names, and go from the last
  // name down, so they meet the photographs the backup has yet to read.
  std::thread deleter([&] {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    // Waits until the server's activity view shows a query that starts with these words. The
    // waiting query itself starts differently and so does not find itself. The time limit keeps
    // the thread from hanging when the query is missed, and the flag ends it when the backup is
    // already over.
    while (!done && std::chrono::steady_clock::now() < give_up &&
           db->Sql("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'SELECT DISTINCT%'")
                   .at(0)
                   .at(0) == "0") {
      std::this_thread::sleep_for(2ms);
    }
    t::HttpClient http(server.port());
    // Counts from 39 down to 0. The index is compared before it is lowered, so the unsigned number
    // is never used after passing zero.
    for (std::size_t i = ids.size(); i-- > 0 && !done;) {
      auto r = http.Do("DELETE", "/api/v1/images/thing/" + ids[i], {t::Bearer(token)});
      if (r.status == 200) ++deleted;
    }
  });
  auto made = t::RunAdmin(db->settings(), {"-public", server.public_dir().string(), "backup",
                                           "--output", archive.string()});
  // Set before the join, so the deleter stops after its current request instead of going through
  // the photographs that remain.
  done = true;
  deleter.join();
  ASSERT_EQ(made.status, 0) << made.stderr_text;
  // If no delete had succeeded during the backup, the rest of the test would pass without having
  // tried anything.
  EXPECT_GT(deleted, 0);

  auto entries = ReadEntries(archive);
  std::set<std::string> files;
  for (const auto& e : entries) {
    // Cuts off "public" and keeps the slash: public/files/p07.jpg becomes /files/p07.jpg, the form
    // in which the rows name their photographs.
    if (e.name.starts_with("public/")) files.insert(e.name.substr(6));
  }
  json::object manifest = Manifest(entries);
  // A photograph left out is not in the archive; how many were is up to the timing.
  for (const auto& name : manifest.at("left_out").as_array()) {
    EXPECT_FALSE(files.contains(std::string(name.as_string()))) << name;
  }
  ::testing::Test::RecordProperty("left_out",
                                  static_cast<int>(manifest.at("left_out").as_array().size()));
  ::testing::Test::RecordProperty("deleted", deleted.load());

  auto target_db = t::CreateScratchDatabase();
  const fs::path target = dir / "public";
  fs::create_directory(target);
  auto restored =
      t::RunAdmin(target_db->settings(), {"-public", target.string(), "restore", archive.string()});
  ASSERT_EQ(restored.status, 0) << restored.stderr_text;
  const auto rows = target_db->Sql("SELECT image FROM thing_image ORDER BY image");
  // No small pictures were made in this test, so there must be one row for each file. Together
  // with the loop below this gives both directions: no row without a file and no file without a
  // row.
  EXPECT_EQ(rows.size(), files.size());
  for (const auto& row : rows) {
    // The leading slash has to go, since joining an absolute path would replace the target
    // directory instead of extending it.
    EXPECT_TRUE(fs::exists(target / fs::path(*row.at(0)).relative_path())) << *row.at(0);
    EXPECT_TRUE(files.contains(*row.at(0))) << *row.at(0);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace cubbyhold

namespace cubbyhold {
namespace {

// ---- What streamed backups may take of the service ----

// The status and one header of an answer's head.
int StatusOf(const std::string& head) {
  // The code is the three characters after the nine of the prefix. Anything else, such as an empty
  // head, gives 0, which equals no status the tests expect.
  return head.starts_with("HTTP/1.1 ") ? std::stoi(head.substr(9, 3)) : 0;
}
// The name must be given in lower case, as only the names in the head are lowered. The first match
// is returned without the colon and the one space after it: "Retry-After: 30" gives "30". The
// status line has no colon and is passed over.
std::optional<std::string> HeaderOf(const std::string& head, const std::string& name) {
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    std::transform(key.begin(), key.end(), key.begin(), ::tolower);
    if (key == name) return line.substr(colon + 2);
  }
  return std::nullopt;
}

// A database with a place, a thing, a user and enough photograph bytes (24 MiB, random, so
// zstd cannot shrink them) that a backup outgrows what the kernel buffers for a client.
class StreamedBackupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    db_ = t::CreateScratchDatabase().release();
    public_ = new fs::path(TempDir("streamed"));
    fs::create_directories(*public_ / "files");
    place_ = new std::string(
        *db_->Sql("INSERT INTO place (title) VALUES ('Shed') RETURNING id").at(0).at(0));
    const std::string thing =
        *db_->Sql(
                "WITH t AS (INSERT INTO thing (title) VALUES ('Box') RETURNING "
                "id), l AS (INSERT INTO place_thing (thing_id, place_id) "
                "SELECT t.id, $1 FROM t) SELECT id FROM t",
                {*place_})
             .at(0)
             .at(0);
    for (int i = 0; i < 6; ++i) {
      const std::string name = "big" + std::to_string(i) + ".jpg";
      // The seed differs for each file, so the six have different bytes and one cannot be
      // compressed by reference to another.
      WriteFile(*public_ / "files" / name, RandomBytes(4 << 20, static_cast<unsigned>(i + 7)));
      db_->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, $2)",
               {thing, "/files/" + name});
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*public_, ec);
    delete public_;
    delete place_;
    delete db_;
  }

  // The case's settings are laid over the defaults, and every server of the suite serves the same
  // photographs from the shared directory, so they are written only once.
  static t::ServerConfig Config(const std::map<std::string, std::string>& settings) {
    t::ServerConfig config = t::DefaultConfig(db_->settings());
    for (const auto& [key, value] : settings) config.settings[key] = value;
    config.public_dir = *public_;
    return config;
  }

  // With close set the server ends the connection after its answer, so a reader can take the end
  // of the connection as the end of the answer.
  static std::string Request(const std::string& token, bool close = false) {
    return "GET /api/v1/backup HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
           (close ? "\r\nConnection: close" : "") + "\r\n\r\n";
  }

  // Backends of this database inside a transaction that waits for its client: the snapshots.
  static int Snapshots() {
    // The connection that asks is left out by its process id. A snapshot counts only while it is
    // idle between two queries, which is where a backup that waits for its client stays.
    return std::stoi(*db_->Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND state = 'idle in transaction' "
                               "AND pid <> pg_backend_pid()")
                          .at(0)
                          .at(0));
  }

  template <class F>
  static bool Eventually(F condition, std::chrono::milliseconds limit) {
    // Asks every 50 ms and once more after the limit has passed, so a condition that becomes true
    // during the last sleep still counts.
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (condition()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return condition();
  }

  static t::ScratchDatabase* db_;
  static fs::path* public_;
  static std::string* place_;
};

t::ScratchDatabase* StreamedBackupTest::db_ = nullptr;
fs::path* StreamedBackupTest::public_ = nullptr;
std::string* StreamedBackupTest::place_ = nullptr;

// Twelve backups whose clients never read, on a pool of ten: two run, the others are refused
// at once, and neither the two nor the refused hold anything the other requests need.
TEST_F(StreamedBackupTest, StalledBackupsLeaveThePoolToRequests) {
  t::ServerProcess server(Config({{"DB_MAX_OPEN_CONNS", "10"}}));
  const std::string token = t::TokenFor("stalled");
  {
    t::HttpClient http(server.port());
    // The user for the later sign-in is made before the backups start, on a client that is closed
    // again at the end of the block.
    auto added = http.Json("POST", "/api/v1/users",
                           R"({"username":"carol","password":"carol-password"})", token);
    ASSERT_EQ(added.status, 200) << added.body;
  }

  std::vector<std::unique_ptr<t::Wire>> wires;
  for (int i = 0; i < 12; ++i) {
    wires.push_back(std::make_unique<t::Wire>(server.port(), 4096));
    ASSERT_TRUE(wires.back()->connected());
    ASSERT_TRUE(wires.back()->Send(Request(token)));
  }
  int running = 0;
  int refused = 0;
  for (auto& wire : wires) {
    const std::string head = wire->ReadHead(5s);
    const int status = StatusOf(head);
    if (status == 200) {
      // Nothing more is read from this connection, but it stays open in the vector. That is what
      // keeps the backup stalled for the rest of the test.
      ++running;
      continue;
    }
    ++refused;
    EXPECT_EQ(status, 503) << head;
    EXPECT_EQ(HeaderOf(head, "retry-after"), "30") << head;
    const auto length = HeaderOf(head, "content-length");
    ASSERT_TRUE(length) << head;
    // A refusal is a complete answer with a length, so exactly that many bytes are read and must
    // parse as JSON with an error text that is not empty.
    auto body = wire->ReadFor(2s, std::stoul(*length));
    EXPECT_FALSE(json::parse(body.bytes).at("error").as_string().empty()) << body.bytes;
  }
  EXPECT_EQ(running, 2);
  EXPECT_EQ(refused, 10);
  EXPECT_EQ(Snapshots(), 2);
  // Their snapshots hold no connection of the pool's.
  {
    t::HttpClient http(server.port());
    auto metrics = http.Get("/metrics", {{"Accept", "application/json"},
                                         t::Basic(t::kTestBasicUser, t::kTestBasicPassword)});
    ASSERT_EQ(metrics.status, 200) << metrics.body;
    // Two backups are running at this moment, and still the pool counts none of its connections as
    // taken.
    EXPECT_EQ(json::parse(metrics.body).at("database").at("in_use"), 0) << metrics.body;
  }

  // The requests of everyone else answer as usual, each on a connection of its own.
  struct Probe {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    bool with_token;
  };
  const std::vector<Probe> probes = {
      {"a place", "GET", "/api/v1/places/" + *place_, "", true},
      {"the health check", "GET", "/healthz", "", false},
      {"a login", "POST", "/api/v1/auth/login",
       R"({"username":"carol","password":"carol-password"})", false},
      {"the things of a place", "GET", "/api/v1/things/place/" + *place_, "", true},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& p : probes) {
      t::HttpClient http(server.port(), 2s);
      const auto asked = std::chrono::steady_clock::now();
      t::Response r;
      // A timeout of the client throws, and it is reported with the name of the probe that was
      // kept waiting. Probes that need no token send an empty one.
      ASSERT_NO_THROW(r = http.Json(p.method, p.target, p.body, p.with_token ? token : ""))
          << p.name;
      EXPECT_EQ(r.status, 200) << p.name << ": " << r.body;
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 2s) << p.name;
    }
  }

  // Once their clients are gone the two snapshots end, and a backup runs again to its end.
  wires.clear();
  EXPECT_TRUE(Eventually([] { return Snapshots() == 0; }, 5s));
  t::Wire again(server.port());
  ASSERT_TRUE(again.Send(Request(token, true)));
  auto whole = again.ReadFor(60s);
  EXPECT_TRUE(whole.closed);
  EXPECT_EQ(StatusOf(whole.bytes), 200);
  // The chunk of length zero ends a chunked answer. It shows that the archive was sent to its end
  // and that the connection was not cut before.
  EXPECT_TRUE(whole.bytes.ends_with("\r\n0\r\n\r\n"));
  EXPECT_GT(whole.bytes.size(), std::size_t{24} << 20);
}

// A backup whose client stops reading for longer than the write timeout, or that runs past
// BACKUP_TIMEOUT, is dropped: the connection closes before the archive's end, and its snapshot
// ends with it. A client that reads at full speed gets the whole archive under both.
TEST_F(StreamedBackupTest, BackupsThatStallOrOverrunAreDropped) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> settings;
    std::chrono::milliseconds pause;  // after the head, reading nothing
    std::size_t rate;                 // bytes a second afterwards; 0: as fast as it comes
    bool complete;
  };
  // The limits are chosen against the 24 MiB of photographs: at 1 MiB a second a backup would take
  // about 24 seconds, far past its 2. The last case sets both limits and must not be touched by
  // either.
  const std::vector<Case> cases = {
      {"a reader that stops for 8 s, write timeout 3 s",
       {{"HTTP_WRITE_TIMEOUT", "3"}},
       8000ms,
       0,
       false},
      {"a reader at 1 MiB/s, backup timeout 2 s", {{"BACKUP_TIMEOUT", "2"}}, 0ms, 1 << 20, false},
      {"a reader at full speed under both",
       {{"HTTP_WRITE_TIMEOUT", "3"}, {"BACKUP_TIMEOUT", "60"}},
       0ms,
       0,
       true},
  };
  const std::string token = t::TokenFor("dropped");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t::ServerProcess server(Config(c.settings));
    t::Wire wire(server.port(), 4096);
    ASSERT_TRUE(wire.Send(Request(token, true)));
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(StatusOf(wire.ReadHead(5s)), 200);
    if (c.pause > 0ms) {
      // Dropped a few seconds past the timeout, while the client still reads nothing.
      EXPECT_TRUE(Eventually([] { return Snapshots() == 1; }, 2s));
      EXPECT_TRUE(Eventually([] { return Snapshots() == 0; }, 6s));
      std::this_thread::sleep_until(asked + c.pause);
    }
    auto got = wire.ReadFor(40s, std::string::npos, c.rate);
    EXPECT_TRUE(got.closed);
    // A dropped backup closes the connection just as a finished one does, so the closing chunk is
    // what tells them apart.
    EXPECT_EQ(got.bytes.ends_with("\r\n0\r\n\r\n"), c.complete) << got.bytes.size() << " bytes";
    if (c.complete) {
      EXPECT_GT(got.bytes.size(), std::size_t{24} << 20);
    } else {
      // The whole archive at 1 MiB a second could not have arrived in this time, so a result below
      // 20 seconds means that the backup was cut short.
      EXPECT_LT(std::chrono::steady_clock::now() - asked, 20s);
    }
    EXPECT_TRUE(Eventually([] { return Snapshots() == 0; }, 3s));
  }
}

}  // namespace
}  // namespace cubbyhold
