// What a process killed or stopped mid-upload leaves behind, how start-up and `cubbyhold-admin
// check` find it and finish or remove it, and that a repair beside running uploads takes nothing
// a committed row names: the real binaries, PostgreSQL and the photograph directory on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Content-Type header names it bare; in the body each part starts with "--" before it.
constexpr const char* kBoundary = "admin-check-boundary";

// A photograph-like JPEG: blocks of colour, large enough to take a while to resize.
std::string Jpeg(int width, int height) {
  using vips::VImage;
  VImage xy = VImage::xyz(width, height);
  // The first two bands step up once every 40 pixels across and down, the third repeats every 97.
  // At 2400 by 1800 they reach 59, 44 and 96, so all fit the byte they are cast to.
  VImage image = ((xy[0] / 40) % 256).bandjoin((xy[1] / 40) % 256).bandjoin(xy[0] % 97);
  void* data = nullptr;
  size_t size = 0;
  image.cast(VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
      .write_to_buffer(".jpg", &data, &size);
  std::string out(static_cast<const char*>(data), size);
  // libvips allocated the buffer and leaves it to the caller, so it is freed once the string has
  // its copy.
  g_free(data);
  return out;
}

// Blocks of colour 50 pixels wide, the same in every row: a photograph of many megapixels that
// takes a while to decode and resize, yet compresses to a small fraction of the body limit.
std::string StripedPng(int width, int height) {
  using vips::VImage;
  VImage x = VImage::xyz(width, height)[0] / 50;
  VImage image = ((x * 37) % 256).bandjoin((x * 53) % 256).bandjoin((x * 11) % 256);
  // Filtered against the row above, every row but the first is zeros.
  VipsBlob* blob =
      image.cast(VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB))
          .pngsave_buffer(
              VImage::option()->set("filter", VIPS_FOREIGN_PNG_FILTER_UP)->set("compression", 9));
  size_t size = 0;
  const void* data = vips_blob_get(blob, &size);
  std::string out(static_cast<const char*>(data), size);
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

// A multipart upload of the photograph, count times, for the place.
std::string UploadBody(const std::string& place, const std::string& photo, int count,
                       const std::string& extension) {
  std::string body = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"place_id\"\r\n\r\n" + place +
                     "\r\n";
  for (int i = 0; i < count; ++i) {
    body += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"p" + std::to_string(i) +
            extension + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + photo + "\r\n";
  }
  body += std::string("--") + kBoundary + "--\r\n";
  return body;
}

// Names only, not recursive, dot files included. The set sorts them, and the first test relies on
// that order when it builds the expected output.
std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// The default age makes a file old enough for a check without -min-age to judge it. The temporary
// stream closes at the end of its statement, so no later write can replace the time set here.
void Touch(const fs::path& file, std::chrono::seconds age = 2h) {
  std::ofstream(file, std::ios::binary) << "x";
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class AdminCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (VIPS_INIT("admin_check_test")) FAIL() << "libvips did not start";
  }
  void SetUp() override {
    db_ = testing::CreateScratchDatabase();
    config_ = testing::DefaultConfig(db_->settings());
  }

  // cubbyhold-admin in the given tree (its working directory is cmd/app), or in one of its own.
  testing::ExitResult Admin(std::vector<std::string> args,
                            std::optional<fs::path> root = std::nullopt) {
    // Works on a copy, so config_ can still start a server afterwards.
    testing::ServerConfig admin = config_;
    admin.binary = CUBBYHOLD_ADMIN_BINARY;
    admin.root = std::move(root);
    // From cmd/app the path leads to the .env at the top of the tree. The option goes before the
    // caller's arguments, the first of which is the subcommand.
    admin.args = {"-config", "../../.env"};
    admin.args.insert(admin.args.end(), args.begin(), args.end());
    return testing::RunToExit(std::move(admin), 60s);
  }

  std::unique_ptr<testing::ScratchDatabase> db_;
  testing::ServerConfig config_;
};

TEST_F(AdminCheckTest, AfterAKillMidUploadStartUpNamesWhatRowsNameAndRemovesTheRest) {
  auto server = std::make_unique<testing::ServerProcess>(config_);
  const fs::path root = server->root();
  const fs::path files = server->public_dir() / "files";
  const std::string place = db_->One("INSERT INTO place (title) VALUES ('p') RETURNING id");
  const std::string body = UploadBody(place, Jpeg(2400, 1800), 4, ".jpg");
  ASSERT_LT(body.size(), 4u << 20);

  std::thread upload([&] {
    testing::HttpClient client(server->port(), 60s);
    try {
      client.Do("POST", "/api/v1/images",
                {testing::Bearer(testing::TokenFor("t")),
                 {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                body);
    } catch (const std::exception&) {
      // The server dies under it.
    }
  });
  // Kill the server once the first photograph and its small picture are written, before the
  // rows are. Until then nothing may show under its own name.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int hidden = 0;
  bool named = false;
  while (hidden < 3 && !named && std::chrono::steady_clock::now() < deadline) {
    hidden = 0;
    for (const auto& name : Entries(files)) {
      hidden += name.starts_with(".upload-");
      named = named || !name.starts_with('.');
    }
    if (hidden < 3) std::this_thread::sleep_for(1ms);
  }
  ::kill(server->pid(), SIGKILL);
  upload.join();
  ASSERT_GE(hidden, 3) << "no photograph was written";
  EXPECT_FALSE(named) << "a photograph took its name before its row";
  while (server->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(server->Running());
  EXPECT_EQ(db_->One("SELECT count(*) FROM place_image"), "0");

  // What a writer killed between its commit and its renames leaves: the row, the hidden files.
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/committed.jpg')",
           {place});
  Touch(files / ".upload-committed.jpg");
  Touch(files / ".upload-committed-small.jpg");
  // What an older writer killed mid-write leaves, and one that another process is still
  // writing (it holds the lock the file store takes).
  Touch(files / ".upload-leftover0123456");
  const fs::path live = files / ".upload-live012345678";
  int live_fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(live_fd, 0);
  ASSERT_EQ(::flock(live_fd, LOCK_EX), 0);

  testing::ServerConfig again = config_;
  again.root = root;
  auto restarted = std::make_unique<testing::ServerProcess>(again);
  EXPECT_EQ(Entries(files), (std::set<std::string>{live.filename().string(), "committed-small.jpg",
                                                   "committed.jpg"}));
  EXPECT_NE(restarted->Stderr().find("2 files whose rows had committed took their names"),
            std::string::npos)
      << restarted->Stderr();

  // A held file is never judged, whatever -min-age says.
  auto clean = Admin({"check", "--repair", "-min-age", "0"}, root);
  EXPECT_EQ(clean.status, 0) << clean.stderr_text;
  EXPECT_EQ(clean.stdout_text, "");
  EXPECT_TRUE(fs::exists(live));
  ::close(live_fd);

  testing::HttpClient client(restarted->port());
  auto listed =
      client.Get("/api/v1/images/place/" + place, {testing::Bearer(testing::TokenFor("t"))});
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("/files/committed.jpg"), std::string::npos) << listed.body;
  EXPECT_EQ(client.Get("/files/committed.jpg").body, "x");
}

TEST_F(AdminCheckTest, CheckListsWhatDisagreesAndRepairRemovesOnlyFilesAndImageRows) {
  // A public directory of its own, named with -public from another working directory.
  const fs::path public_dir = fs::temp_directory_path() / ("admin-check-" + db_->name());
  const fs::path files = public_dir / "files";
  fs::create_directories(files);

  const std::string top = db_->One("INSERT INTO place (title) VALUES ('top') RETURNING id");
  const std::string a = db_->One("INSERT INTO place (title) VALUES ('ring \"a\"') RETURNING id");
  const std::string b = db_->One(
      "INSERT INTO place (title, parent_id) VALUES ('ring b', $1) "
      "RETURNING id",
      {a});
  db_->Sql("UPDATE place SET parent_id = $1 WHERE id = $2", {b, a});
  const std::string lost = db_->One("INSERT INTO thing (title) VALUES ('lost') RETURNING id");
  const std::string kept = db_->One("INSERT INTO thing (title) VALUES ('kept') RETURNING id");
  db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)", {top, kept});
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/named.jpg')", {top});
  // Rows whose uploads are between their commit and their renames: one whose writer died, one
  // whose writer still holds its file.
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/late.jpg')", {top});
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/held.jpg')", {top});
  const std::string gone = db_->One(
      "INSERT INTO thing_image (thing_id, image) VALUES ($1, '/files/gone.png') RETURNING id",
      {kept});
  for (const char* name :
       {"named.jpg", "named-small.jpg", "orphan.jpg", "orphan-small.jpg", "stray-small.gif",
        ".upload-hidden", ".upload-late.jpg", ".upload-late-small.jpg", ".upload-held.jpg"}) {
    Touch(files / name);
  }
  Touch(files / "young.jpg", 0s);
  Touch(files / ".upload-fresh.png", 0s);
  int held_fd = ::open((files / ".upload-held.jpg").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(::flock(held_fd, LOCK_EX), 0);

  const std::string listing =
      "orphan file /files/orphan-small.jpg\n"
      "orphan file /files/orphan.jpg\n"
      "orphan file /files/stray-small.gif\n"
      "abandoned upload /files/.upload-hidden\n"
      "unfinished upload /files/.upload-late-small.jpg\n"
      "unfinished upload /files/.upload-late.jpg\n"
      "missing file /files/gone.png of thing_image " +
      gone + "\n" + "unreachable place " + a + " (parent " + b + ") \"ring \\\"a\\\"\"\n" +
      "unreachable place " + b + " (parent " + a + ") \"ring b\"\n" + "thing without a place " +
      lost + " \"lost\"\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::set<std::string> files_after;
    std::string image_rows_after;
  };
  const std::set<std::string> all = {
      ".upload-fresh.png", ".upload-held.jpg", ".upload-hidden", ".upload-late-small.jpg",
      ".upload-late.jpg",  "named-small.jpg",  "named.jpg",      "orphan-small.jpg",
      "orphan.jpg",        "stray-small.gif",  "young.jpg"};
  const std::set<std::string> repaired = {".upload-fresh.png", ".upload-held.jpg", "late-small.jpg",
                                          "late.jpg",          "named-small.jpg",  "named.jpg",
                                          "young.jpg"};
  const std::string tree = "unreachable place " + a + " (parent " + b + ") \"ring \\\"a\\\"\"\n" +
                           "unreachable place " + b + " (parent " + a + ") \"ring b\"\n" +
                           "thing without a place " + lost + " \"lost\"\n";
  const Case cases[] = {
      {"check alone changes nothing",
       {"check", "-public", public_dir.string()},
       3,
       listing,
       all,
       "4"},
      {"repair removes the orphans and the row without a file, and names the unfinished uploads",
       {"check", "--repair", "-public=" + public_dir.string()},
       3,
       listing +
           "removed /files/orphan-small.jpg\n"
           "removed /files/orphan.jpg\n"
           "removed /files/stray-small.gif\n"
           "removed /files/.upload-hidden\n"
           "renamed /files/.upload-late-small.jpg to /files/late-small.jpg\n"
           "renamed /files/.upload-late.jpg to /files/late.jpg\n"
           "deleted thing_image " +
           gone + "\n",
       repaired,
       "3"},
      {"afterwards only the tree and the thing remain",
       {"check", "-public", public_dir.string()},
       3,
       tree,
       repaired,
       "3"},
      {"young files are judged once old enough; a held one never is",
       {"check", "-public", public_dir.string(), "-min-age", "0"},
       3,
       "orphan file /files/young.jpg\nabandoned upload /files/.upload-fresh.png\n" + tree,
       repaired,
       "3"},
      {"an unknown option", {"check", "--fix"}, 1, "", {}, "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Admin(c.args);
    EXPECT_EQ(r.status, c.status) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out);
    if (!c.files_after.empty()) {
      EXPECT_EQ(Entries(files), c.files_after);
    }
    EXPECT_EQ(db_->One("SELECT (SELECT count(*) FROM place_image) + (SELECT count(*) FROM "
                       "thing_image)"),
              c.image_rows_after);
  }
  ::close(held_fd);
  // Places and things are only ever listed.
  EXPECT_EQ(db_->One("SELECT count(*) FROM place"), "3");
  EXPECT_EQ(db_->One("SELECT count(*) FROM thing"), "2");
  fs::remove_all(public_dir);
}

// Four uploads of twelve 7000 x 7000 photographs each, on places of their own, one client each.
class Uploads {
 public:
  Uploads(int port, std::vector<std::string> places, std::string photo, int count)
      : statuses_(places.size(), 0) {
    for (std::size_t i = 0; i < places.size(); ++i) {
      threads_.emplace_back([this, i, port, body = UploadBody(places[i], photo, count, ".png")] {
        testing::HttpClient client(port, 180s);
        try {
          statuses_[i] =
              client
                  .Do("POST", "/api/v1/images",
                      {testing::Bearer(testing::TokenFor("t")),
                       {"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary}},
                      body)
                  .status;
        } catch (const std::exception&) {
          statuses_[i] = -1;  // cut off without an answer
        }
        done_.fetch_add(1);
      });
    }
  }
  ~Uploads() { Join(); }
  bool Done() const { return done_.load() == static_cast<int>(threads_.size()); }
  const std::vector<int>& Join() {
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
    return statuses_;
  }

 private:
  std::vector<int> statuses_;
  std::vector<std::thread> threads_;
  std::atomic<int> done_{0};
};

class AdminCheckUploadsTest : public AdminCheckTest {
 protected:
  static constexpr int kUploads = 4;
  static constexpr int kPhotographs = 12;

  std::vector<std::string> Places() {
    std::vector<std::string> out;
    for (int i = 0; i < kUploads; ++i) {
      out.push_back(db_->One("INSERT INTO place (title) VALUES ('p') RETURNING id"));
    }
    return out;
  }

  // Every photograph under its own name is one a row names (or its small picture), every row's
  // photograph and small picture are there, and each upload stored all its photographs or none.
  void ExpectFilesMatchRows(const fs::path& files, const std::vector<std::string>& places,
                            const std::vector<int>& statuses) {
    std::set<std::string> want;
    for (const auto& row : db_->Sql("SELECT image FROM place_image")) {
      const std::string name = row.at(0).value().substr(std::string("/files/").size());
      want.insert(name);
      want.insert(fs::path(name).stem().string() + "-small" + fs::path(name).extension().string());
    }
    std::set<std::string> named;
    for (const auto& name : Entries(files)) {
      if (!name.starts_with('.')) named.insert(name);
    }
    EXPECT_EQ(named, want);
    for (std::size_t i = 0; i < places.size(); ++i) {
      const std::string rows =
          db_->One("SELECT count(*) FROM place_image WHERE place_id = $1", {places[i]});
      if (statuses[i] == 200) {
        EXPECT_EQ(rows, std::to_string(kPhotographs)) << "upload " << i;
      } else {
        EXPECT_EQ(rows, "0") << "upload " << i << " answered " << statuses[i];
      }
    }
  }
};

TEST_F(AdminCheckUploadsTest, StopDuringLargeUploadsExitsZeroAndLeavesNoFileNoRowNames) {
  const std::string photo = StripedPng(7000, 7000);
  ASSERT_LT(UploadBody("1", photo, kPhotographs, ".png").size(), 4u << 20);
  auto server = std::make_unique<testing::ServerProcess>(config_);
  const fs::path root = server->root();
  const fs::path files = server->public_dir() / "files";
  const auto places = Places();
  const auto started = std::chrono::steady_clock::now();
  Uploads uploads(server->port(), places, photo, kPhotographs);
  // As soon as the first photograph is being written: the uploads need about twice the grace period
  // (20 s on this machine's debug build), so the stop cuts them off.
  while (Entries(files).empty() && std::chrono::steady_clock::now() - started < 60s) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_FALSE(uploads.Done()) << "the uploads ended before the stop";
  auto status = server->SignalAndWait(SIGTERM, 90s);
  const auto& statuses = uploads.Join();
  ASSERT_TRUE(status.has_value()) << "still running 90 s after SIGTERM";
  EXPECT_EQ(*status, 0) << server->Stderr();
  ExpectFilesMatchRows(files, places, statuses);

  // Start-up removes the hidden files the cut-off uploads left; nothing is amiss afterwards.
  testing::ServerConfig again = config_;
  again.root = root;
  auto restarted = std::make_unique<testing::ServerProcess>(again);
  for (const auto& name : Entries(files)) EXPECT_FALSE(name.starts_with('.')) << name;
  auto clean = Admin({"check", "-min-age", "0"}, root);
  EXPECT_EQ(clean.status, 0) << clean.stderr_text;
  EXPECT_EQ(clean.stdout_text, "");
}

TEST_F(AdminCheckUploadsTest, RepairBesideLongUploadsNeverTakesACommittedRowsFile) {
  const std::string photo = StripedPng(7000, 7000);
  auto server = std::make_unique<testing::ServerProcess>(config_);
  const fs::path root = server->root();
  const fs::path files = server->public_dir() / "files";
  const auto places = Places();
  Uploads uploads(server->port(), places, photo, kPhotographs);
  // Repairs one after another, judging every file at once, until every upload has ended. A
  // repair may only ever take the hidden file of an upload that does not hold it yet, which
  // fails that upload before its rows commit.
  int repairs = 0;
  while (!uploads.Done()) {
    auto r = Admin({"check", "--repair", "-min-age", "0"}, root);
    ++repairs;
    ASSERT_NE(r.status, 1) << r.stderr_text;
    std::istringstream lines(r.stdout_text);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(line.starts_with("abandoned upload /files/.upload-") ||
                  line.starts_with("removed /files/.upload-"))
          << line;
    }
  }
  const auto& statuses = uploads.Join();
  EXPECT_GE(repairs, 5);
  int stored = 0;
  for (int s : statuses) {
    EXPECT_TRUE(s == 200 || s == 500) << s << "\n" << server->Stderr();
    stored += s == 200;
  }
  EXPECT_GE(stored, 1);
  ExpectFilesMatchRows(files, places, statuses);
  auto clean = Admin({"check", "-min-age", "0"}, root);
  EXPECT_EQ(clean.status, 0) << clean.stderr_text;
  EXPECT_EQ(clean.stdout_text, "");
  for (const auto& name : Entries(files)) EXPECT_FALSE(name.starts_with('.')) << name;
}

}  // namespace
}  // namespace cubbyhold
