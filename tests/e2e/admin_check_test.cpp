// What a process killed mid-upload leaves behind, and how start-up and `cubbyhold-admin check`
// find and remove it: the real binaries, PostgreSQL and the photograph directory on disk.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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

// Gives each test a scratch database and a configuration that points to it, which the server and
// the admin tool share.
class AdminCheckTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (VIPS_INIT("admin_check_test")) FAIL() << "libvips did not start";
  }
  void SetUp() override {
    db_ = testing::CreateScratchDatabase();
    config_ = testing::DefaultConfig(db_->settings());
  }

  std::string One(const std::string& sql, std::vector<testing::SqlValue> params = {}) {
    // Throws when the query returns no row; a NULL value comes back as the text "NULL".
    return db_->Sql(sql, std::move(params)).at(0).at(0).value_or("NULL");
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

// Kills a server between storing a photograph and inserting its row, then follows the leftovers: a
// new server must clear abandoned temporary files, and the repair must remove the finished
// photographs that no row names.
TEST_F(AdminCheckTest, AfterAKillMidUploadStartUpAndRepairLeaveNoOrphanFileOrRow) {
  auto server = std::make_unique<testing::ServerProcess>(config_);
  const fs::path root = server->root();
  const fs::path files = server->public_dir() / "files";
  const std::string place = One("INSERT INTO place (title) VALUES ('p') RETURNING id");

  std::string body = std::string("--") + kBoundary +
                     "\r\nContent-Disposition: form-data; name=\"place_id\"\r\n\r\n" + place +
                     "\r\n";
  // One encoded picture serves all four parts; only the file names differ. Four give the server
  // work left to do when the first is in place.
  const std::string photo = Jpeg(2400, 1800);
  for (int i = 0; i < 4; ++i) {
    body += std::string("--") + kBoundary +
            "\r\nContent-Disposition: form-data; name=\"files\"; filename=\"p" + std::to_string(i) +
            ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" + photo + "\r\n";
  }
  body += std::string("--") + kBoundary + "--\r\n";
  // 4u << 20 is 4194304 bytes, so each of the four photographs has to stay under about one
  // mebibyte.
  ASSERT_LT(body.size(), 4u << 20);

  // The request blocks until the server answers or dies, so it needs a thread of its own while
  // this one watches the directory. The exception is caught inside because one that left the
  // thread would terminate the test program.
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
  // Kill the server once the first photograph is in place and before the rows are.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  bool stored = false;
  while (!stored && std::chrono::steady_clock::now() < deadline) {
    // Names with a leading dot are uploads still being written; the first name without one is a
    // finished photograph.
    for (const auto& name : Entries(files)) stored = stored || !name.starts_with('.');
    if (!stored) std::this_thread::sleep_for(1ms);
  }
  ::kill(server->pid(), SIGKILL);
  // Joined before the assertion below, which may return from the test: destroying a thread that is
  // still joinable terminates the program.
  upload.join();
  ASSERT_TRUE(stored) << "no photograph was written";
  while (server->Running() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_FALSE(server->Running());
  // Shows that the kill came in time: with no rows, every photograph on disk is an orphan.
  EXPECT_EQ(One("SELECT count(*) FROM place_image"), "0");

  // What a killed writer leaves, and one that another process is still writing (it holds the
  // lock the file store takes).
  Touch(files / ".upload-leftover0123456");
  const fs::path live = files / ".upload-live012345678";
  int live_fd = ::open(live.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(live_fd, 0);
  // The lock belongs to this open descriptor and lasts until it is closed, which happens only
  // after the new server's start-up has been checked.
  ASSERT_EQ(::flock(live_fd, LOCK_EX), 0);

  testing::ServerConfig again = config_;
  // The same tree, so the new server meets the files the killed one left.
  again.root = root;
  auto restarted = std::make_unique<testing::ServerProcess>(again);
  std::vector<std::string> orphans;
  for (const auto& name : Entries(files)) {
    if (name.starts_with('.')) {
      EXPECT_EQ(name, live.filename().string()) << "a temporary file survived start-up";
    } else {
      orphans.push_back("/files/" + name);
    }
  }
  // A start-up that removed every dot file would pass the loop above, so the locked one is checked
  // by itself.
  EXPECT_TRUE(fs::exists(live));
  ::close(live_fd);
  // Out of the way, because the directory has to be empty after the repair.
  fs::remove(live);
  // Without an orphan the repair would have nothing to prove.
  ASSERT_FALSE(orphans.empty());

  // The photographs are only moments old, so the age limit has to be zero for the check to judge
  // them.
  auto repaired = Admin({"check", "--repair", "-min-age", "0"}, root);
  // Status 3 means that something was found, even if the same run repaired it; the second run,
  // which finds nothing, exits with 0.
  EXPECT_EQ(repaired.status, 3) << repaired.stderr_text;
  std::string want;
  // The report comes in two passes, first all the findings and then all the removals, hence two
  // loops.
  for (const auto& o : orphans) want += "orphan file " + o + "\n";
  for (const auto& o : orphans) want += "removed " + o + "\n";
  EXPECT_EQ(repaired.stdout_text, want);
  EXPECT_TRUE(Entries(files).empty());

  auto clean = Admin({"check", "-min-age", "0"}, root);
  EXPECT_EQ(clean.status, 0) << clean.stderr_text;
  EXPECT_EQ(clean.stdout_text, "");
  // The service took nothing amiss from it.
  testing::HttpClient client(restarted->port());
  // The second server ran throughout the repair and must still answer for a place that has no
  // images.
  EXPECT_EQ(
      client.Get("/api/v1/images/place/" + place, {testing::Bearer(testing::TokenFor("t"))}).status,
      200);
}

// Sets up one example of each disagreement beside healthy entries, then runs the tool several
// times over the same data and compares its output, exit status, files and row counts.
TEST_F(AdminCheckTest, CheckListsWhatDisagreesAndRepairRemovesOnlyFilesAndImageRows) {
  // A public directory of its own, named with -public from another working directory.
  const fs::path public_dir = fs::temp_directory_path() / ("admin-check-" + db_->name());
  // The scratch database's name is part of the path, which ties the directory to this test's
  // database.
  const fs::path files = public_dir / "files";
  fs::create_directories(files);

  const std::string top = One("INSERT INTO place (title) VALUES ('top') RETURNING id");
  const std::string a = One("INSERT INTO place (title) VALUES ('ring \"a\"') RETURNING id");
  const std::string b =
      One("INSERT INTO place (title, parent_id) VALUES ('ring b', $1) "
          "RETURNING id",
          {a});
  // The ring needs an update, since b did not exist when a was inserted. Each is now the other's
  // parent, so no walk down from a place without a parent, such as top, reaches them.
  db_->Sql("UPDATE place SET parent_id = $1 WHERE id = $2", {b, a});
  const std::string lost = One("INSERT INTO thing (title) VALUES ('lost') RETURNING id");
  const std::string kept = One("INSERT INTO thing (title) VALUES ('kept') RETURNING id");
  db_->Sql("INSERT INTO place_thing (place_id, thing_id) VALUES ($1, $2)", {top, kept});
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/named.jpg')", {top});
  // No file of this name is created below, which makes the row the one with a missing file.
  const std::string gone =
      One("INSERT INTO thing_image (thing_id, image) VALUES ($1, '/files/gone.png') RETURNING id",
          {kept});
  // named-small.jpg has no row of its own and counts as used through named.jpg. stray-small.gif
  // has no full-size file beside it and is an orphan. The dot file is as old as the rest, yet the
  // check leaves it out.
  for (const char* name : {"named.jpg", "named-small.jpg", "orphan.jpg", "orphan-small.jpg",
                           "stray-small.gif", ".upload-hidden"}) {
    Touch(files / name);
  }
  // Has no row either, but is too new to be reported until a case passes -min-age 0.
  Touch(files / "young.jpg", 0s);

  // Files are sorted by name, and '-' sorts before '.', so orphan-small.jpg precedes orphan.jpg.
  // Titles are printed in quotes with inner quotes escaped: ring "a" becomes "ring \"a\"".
  const std::string listing =
      "orphan file /files/orphan-small.jpg\n"
      "orphan file /files/orphan.jpg\n"
      "orphan file /files/stray-small.gif\n"
      "missing file /files/gone.png of thing_image " +
      gone + "\n" + "unreachable place " + a + " (parent " + b + ") \"ring \\\"a\\\"\"\n" +
      "unreachable place " + b + " (parent " + a + ") \"ring b\"\n" + "thing without a place " +
      lost + " \"lost\"\n";
  // An empty files_after skips the comparison of the directory. image_rows_after is the sum over
  // both image tables, as the text the query returns.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::set<std::string> files_after;
    std::string image_rows_after;
  };
  const std::set<std::string> all = {".upload-hidden",   "named-small.jpg", "named.jpg",
                                     "orphan-small.jpg", "orphan.jpg",      "stray-small.gif",
                                     "young.jpg"};
  // The order matters, since the cases share one database and directory: the second removes what
  // the later ones no longer list. The image rows go from 2, one in each table, to 1. The public
  // directory is passed both as a separate argument and after "=". The unknown option must exit
  // with 1, print nothing to standard output and leave the rows alone.
  const Case cases[] = {
      {"check alone changes nothing",
       {"check", "-public", public_dir.string()},
       3,
       listing,
       all,
       "2"},
      {"repair removes the orphans and the row without a file",
       {"check", "--repair", "-public=" + public_dir.string()},
       3,
       listing +
           "removed /files/orphan-small.jpg\n"
           "removed /files/orphan.jpg\n"
           "removed /files/stray-small.gif\n"
           "deleted thing_image " +
           gone + "\n",
       {".upload-hidden", "named-small.jpg", "named.jpg", "young.jpg"},
       "1"},
      {"afterwards only the tree and the thing remain",
       {"check", "-public", public_dir.string()},
       3,
       "unreachable place " + a + " (parent " + b + ") \"ring \\\"a\\\"\"\n" +
           "unreachable place " + b + " (parent " + a + ") \"ring b\"\n" +
           "thing without a place " + lost + " \"lost\"\n",
       {".upload-hidden", "named-small.jpg", "named.jpg", "young.jpg"},
       "1"},
      {"a young photograph is judged once old enough",
       {"check", "-public", public_dir.string(), "-min-age", "0"},
       3,
       "orphan file /files/young.jpg\n" + std::string("unreachable place ") + a + " (parent " + b +
           ") \"ring \\\"a\\\"\"\n" + "unreachable place " + b + " (parent " + a +
           ") \"ring b\"\n" + "thing without a place " + lost + " \"lost\"\n",
       {".upload-hidden", "named-small.jpg", "named.jpg", "young.jpg"},
       "1"},
      {"an unknown option", {"check", "--fix"}, 1, "", {}, "1"},
  };
  for (const auto& c : cases) {
    // Adds the case's name to a failure, which would otherwise show only the shared loop.
    SCOPED_TRACE(c.name);
    auto r = Admin(c.args);
    EXPECT_EQ(r.status, c.status) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out);
    if (!c.files_after.empty()) {
      EXPECT_EQ(Entries(files), c.files_after);
    }
    EXPECT_EQ(One("SELECT (SELECT count(*) FROM place_image) + (SELECT count(*) FROM "
                  "thing_image)"),
              c.image_rows_after);
  }
  // Places and things are only ever listed.
  EXPECT_EQ(One("SELECT count(*) FROM place"), "3");
  // The three places are top and the two of the ring; the two things are lost and kept.
  EXPECT_EQ(One("SELECT count(*) FROM thing"), "2");
  fs::remove_all(public_dir);
}

}  // namespace
}  // namespace cubbyhold
