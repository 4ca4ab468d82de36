/*
 * Checks which request paths lead to a file beneath a public directory, and with which headers and
 * which copy it would be sent. SetUp builds a small tree with a secret beside the root and
 * symbolic links leading in and out. The tests add files of their own, then create StaticFiles on
 * the root and call Find with raw, still escaped paths. Content reads a found file through the
 * open descriptor that Find returned, as a sender would.
 */
#include "internal/server/static_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace cubbyhold::server {
namespace {

namespace fs = std::filesystem;

// What a client would receive: the file from its descriptor.
std::string Content(const StaticFiles::File& file) {
  std::string out(file.body.size(), '\0');
  // Reads at offset 0 without moving the descriptor's own position.
  ssize_t n = ::pread(file.body.fd(), out.data(), out.size(), 0);
  // A short or failed read shortens the text, so it shows up as wrong content and not as zero
  // bytes.
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

class StaticFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time apart; the removal after it clears
    // what a broken run with the same id left.
    base_ = fs::temp_directory_path() / ("static-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    root_ = base_ / "public";
    Write(root_ / "favicon.ico", "icon");
    Write(root_ / "index.html", "home");
    Write(root_ / "files" / "a.png", "png");
    Write(root_ / "sub" / "index.html", "sub home");
    Write(root_ / "files" / ".tmp-upload", "partial");
    // Lies beside the root, not in it: the target that the paths with "..", the outward link and
    // the link "up" try to reach.
    Write(base_ / "secret.txt", "secret");
    fs::create_symlink(base_ / "secret.txt", root_ / "out-link");
    // A relative target is resolved from the link's own directory, so this one stays beneath the
    // root and is served.
    fs::create_symlink("files/a.png", root_ / "in-link.png");
    fs::create_directory_symlink(base_, root_ / "up");
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_, root_;
};

TEST_F(StaticFilesTest, ServesFilesBeneathTheRootOnly) {
  StaticFiles files(root_.string());
  struct Case {
    const char* path;
    // The escapes are decoded before the path is judged: %61 is "a" and is served, while %2e%2e is
    // "..", %2F a slash, %5C a backslash and %00 a zero byte, and those are refused. %zz is no
    // escape at all. "/sub" finds its index without the slash; "/files/" has no index and is
    // refused, not listed.
    const char* content;  // null: refused
  } cases[] = {
      {"/favicon.ico", "icon"},
      {"/", "home"},
      {"/sub/", "sub home"},
      {"/sub", "sub home"},
      {"/files/a.png", "png"},
      {"/files/%61.png", "png"},
      {"/in-link.png", "png"},
      {"/missing.txt", nullptr},
      {"/../secret.txt", nullptr},
      {"/files/../../secret.txt", nullptr},
      {"/%2e%2e/secret.txt", nullptr},
      {"/files%2F..%2F..%2Fsecret.txt", nullptr},
      {"/..%5Csecret.txt", nullptr},
      {"/favicon.ico%00.png", nullptr},
      {"/out-link", nullptr},
      {"/up/secret.txt", nullptr},
      {"/files/.tmp-upload", nullptr},
      {"/files/", nullptr},
      {"/%zz", nullptr},
  };
  for (const auto& c : cases) {
    auto file = files.Find(c.path);
    if (c.content == nullptr) {
      EXPECT_FALSE(file.has_value()) << c.path;
    } else {
      ASSERT_TRUE(file.has_value()) << c.path;
      EXPECT_EQ(Content(*file), c.content) << c.path;
    }
  }
  // Both paths were found in the loop above, whose assertion ends the test otherwise, so the
  // results can be dereferenced.
  EXPECT_EQ(files.Find("/files/a.png")->content_type, "image/png");
  EXPECT_EQ(files.Find("/")->content_type, "text/html; charset=utf-8");
}

TEST_F(StaticFilesTest, HowLongEachFileMayBeKept) {
  Write(root_ / "app" / "app-5AGYKFSD.js", "bundle");
  Write(root_ / "app" / "app-5agykfsd.js", "not the build's name");
  Write(root_ / "app" / "app.js", "unhashed");
  Write(root_ / "sw.js", "worker");
  StaticFiles files(root_.string());
  // 31536000 seconds are 365 days. Only a name with the build's upper-case hash is immutable, as
  // new content gets a new name; the same letters in lower case do not count. Files under /files
  // are kept as long, but without that promise. The rest is no-cache: it may be stored, but must
  // be checked again before use.
  struct Case {
    const char* path;
    const char* cache_control;
  } cases[] = {
      {"/app/app-5AGYKFSD.js", "public, max-age=31536000, immutable"},
      {"/app/app-5agykfsd.js", "no-cache"},
      {"/app/app.js", "no-cache"},
      {"/files/a.png", "public, max-age=31536000"},
      {"/", "no-cache"},
      {"/sub/", "no-cache"},
      {"/sw.js", "no-cache"},
      {"/favicon.ico", "no-cache"},
  };
  for (const auto& c : cases) {
    auto file = files.Find(c.path);
    ASSERT_TRUE(file.has_value()) << c.path;
    EXPECT_EQ(file->cache_control, c.cache_control) << c.path;
    // The entity tag and the date are what a client sends back for that check, so they are
    // expected on all of them.
    EXPECT_FALSE(file->etag.empty()) << c.path;
    EXPECT_TRUE(file->last_modified.ends_with(" GMT")) << c.path;
  }
}

TEST_F(StaticFilesTest, GzipCopiesOfTextsOnly) {
  Write(root_ / "index.html.gz", "gzip of home");
  Write(root_ / "files" / "a.png.gz", "never looked for");
  StaticFiles files(root_.string());
  // varies depends on whether a compressed copy exists, not on what was asked: "/" varies even
  // when sent plain, since a cache must know that another form exists. "/sub/" has no copy and
  // falls back to the plain file, and the copy beside the image is ignored.
  struct Case {
    const char* path;
    bool gzip;  // asked for
    const char* content;
    bool varies;
  } cases[] = {
      {"/", true, "gzip of home", true},           {"/", false, "home", true},
      {"/index.html", true, "gzip of home", true}, {"/sub/", true, "sub home", false},
      {"/files/a.png", true, "png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.gzip ? " gzip" : ""));
    auto file = files.Find(c.path, c.gzip);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(Content(*file), c.content);
    EXPECT_EQ(file->gzip, c.gzip && c.varies);
    EXPECT_EQ(file->varies, c.varies);
    // The type is that of the original text, never that of the gzip wrapping.
    EXPECT_EQ(file->content_type, c.path == std::string_view("/files/a.png")
                                      ? "image/png"
                                      : "text/html; charset=utf-8");
  }
  // The two forms differ in bytes, so one shared tag would let a cache take one for the other.
  EXPECT_NE(files.Find("/", true)->etag, files.Find("/", false)->etag);
}

}  // namespace
}  // namespace cubbyhold::server
