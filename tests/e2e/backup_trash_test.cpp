// A backup keeps the trash: its records with their rows, and the photographs waiting below the
// hidden trash directory, so that a deletion restored into a fresh database and directory comes
// back from that trash with its ids and its photograph's bytes. The real binaries, PostgreSQL
// and files on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal/models/small_picture.h"
#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Carries one deleted thing through a backup and back: a source server moves it to the trash, the
// admin binary archives that state, and a second server over a fresh database restores the archive
// and then the trash record. The steps depend on their order, since the rows and picture files
// must exist before the deletion and the archive must be made after it. The record id read from
// the source names the trash directory on both sides, so it ties the two halves together.
TEST(BackupTrashTest, TheTrashAndItsPhotographsAreBackedUpAndRestoreFromThere) {
  auto source_db = testing::CreateScratchDatabase();
  testing::ServerProcess source(testing::DefaultConfig(source_db->settings()));
  ASSERT_TRUE(source.Running()) << source.Stderr();
  // Takes the first column of the first row; at() throws when a query returns no row, and an SQL
  // NULL becomes the text "NULL".
  auto one = [&](const std::string& sql, std::vector<testing::SqlValue> params = {}) {
    return source_db->Sql(sql, std::move(params)).at(0).at(0).value_or("NULL");
  };
  const std::string place = one("INSERT INTO place (title) VALUES ('Garage') RETURNING id");
  // PostgreSQL runs the insert in l although the outer SELECT reads only t, so one statement makes
  // the thing and its link and returns the thing's id.
  const std::string drill = one(
      "WITH t AS (INSERT INTO thing (title) VALUES ('Drill') RETURNING id), "
      "l AS (INSERT INTO place_thing (thing_id, place_id) SELECT id, $1 FROM t) SELECT id FROM t",
      {place});
  const std::string image = "/files/drill.jpg";
  const fs::path files = source.public_dir() / "files";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // deletion is requested. The space after \x02 ends the escape; without it the d of drill would
  // be read as another hex digit.
  std::ofstream(files / "drill.jpg", std::ios::binary) << "photograph \x01\x02 drill";
  std::ofstream(files / "drill-small.jpg", std::ios::binary) << "small drill";
  ASSERT_EQ(models::SmallPictureName(image), "/files/drill-small.jpg");
  source_db->Sql("INSERT INTO thing_image (thing_id, image) VALUES ($1, $2)", {drill, image});

  testing::HttpClient http(source.port());
  const std::string token = testing::TokenFor("anna");
  ASSERT_EQ(http.Do("DELETE", "/api/v1/things/" + drill, {testing::Bearer(token)}).status, 200);
  const std::string record = one("SELECT id FROM trash");
  const fs::path kept = files / ".trash" / record;
  ASSERT_TRUE(fs::exists(kept / "drill.jpg"));

  const fs::path archive = source.root() / "backup.tar.zst";
  auto made = testing::RunAdmin(source_db->settings(), {"-public", source.public_dir().string(),
                                                        "backup", "--output", archive.string()});
  ASSERT_EQ(made.status, 0) << made.stderr_text;

  auto target_db = testing::CreateScratchDatabase();
  testing::ServerProcess target(testing::DefaultConfig(target_db->settings()));
  ASSERT_TRUE(target.Running()) << target.Stderr();
  auto restored = testing::RunAdmin(target_db->settings(), {"-public", target.public_dir().string(),
                                                            "restore", archive.string()});
  ASSERT_EQ(restored.status, 0) << restored.stderr_text;
  const fs::path target_kept = target.public_dir() / "files" / ".trash" / record;
  EXPECT_EQ(testing::ReadFile(target_kept / "drill.jpg"), testing::ReadFile(kept / "drill.jpg"));
  EXPECT_EQ(testing::ReadFile(target_kept / "drill-small.jpg"),
            testing::ReadFile(kept / "drill-small.jpg"));
  EXPECT_EQ(target_db->Sql("SELECT rows::text FROM trash WHERE id = $1", {record}),
            source_db->Sql("SELECT rows::text FROM trash WHERE id = $1", {record}));

  testing::HttpClient restored_http(target.port());
  auto back =
      restored_http.Do("POST", "/api/v1/trash/" + record + "/restore", {testing::Bearer(token)});
  ASSERT_EQ(back.status, 200) << back.body;
  // The id "1" belongs to the only photograph row inserted in the source, so this checks that the
  // row returns under its old id.
  EXPECT_EQ(target_db->Sql("SELECT id, thing_id, image FROM thing_image"),
            (testing::SqlRows{{"1", drill, image}}));
  EXPECT_EQ(testing::ReadFile(target.public_dir() / "files" / "drill.jpg"),
            "photograph \x01\x02 drill");
  EXPECT_EQ(testing::ReadFile(target.public_dir() / "files" / "drill-small.jpg"), "small drill");
}

}  // namespace
}  // namespace cubbyhold
