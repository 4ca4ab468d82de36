// The trash over real HTTP against the server binary, PostgreSQL and the files on disk: what a
// deletion removes comes back with the same ids and bytes, places that are gone come back with
// what needs them or refuse it, tags are never doubled, and old records go exactly once.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "internal/models/small_picture.h"
#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
using testing::Response;

// Follows deletions of places and things into the trash and back, comparing table rows and file
// bytes from before and after. The fixture's helpers build the data, Send makes the requests, and
// Newest gives the id of the record a deletion has just made, so it must be called before the next
// deletion. Two further parts stand apart from the fixture: one starts two servers on shared data
// and counts what they empty from their logs, the other runs a server with the trash switched off.
class TrashTest : public testing::ServerSuite<TrashTest> {
 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    fs::remove_all(server_->public_dir() / "files" / ".trash");
  }

  // Things here carry a description, so that restoring one is seen to bring all of it back.
  static std::string MakeThing(const std::string& place, const std::string& title) {
    // This hides the base function of the same name, so the tests' calls with two arguments come
    // here and get a description such as "about Drill".
    return ServerSuite::MakeThing(place, title, "about " + title);
  }
  void Remind(const std::string& thing) {
    // A reminder is two rows, one per table. Their now() values are stored once, so a restore that
    // wrote a new time would show up in AllRows.
    db_->Sql("INSERT INTO thing_notification (thing_id, notification_date) VALUES ($1, now())",
             {thing});
    db_->Sql(
        "INSERT INTO reminder_detail (thing_id, note, repeat_every, repeat_unit, repeat_from, "
        "series_start) VALUES ($1, 'oil it', 2, 'week', 'date', now())",
        {thing});
  }
  // A photograph row with its file and small picture, of distinct bytes.
  std::string Photograph(const std::string& table, const std::string& owner_column,
                         const std::string& owner, const std::string& name) {
    const std::string image = "/files/" + name;
    // The name is part of the content, so two photographs swapped on the way back would be
    // noticed, as would a picture swapped with its small one.
    std::ofstream(File(image), std::ios::binary) << "photograph \x01\x02 " << name;
    std::ofstream(File(models::SmallPictureName(image)), std::ios::binary) << "small " << name;
    db_->Sql("INSERT INTO " + table + " (" + owner_column + ", image) VALUES ($1, $2)",
             {owner, image});
    // Answers the path and not the row id, since Files looks the photographs up by path.
    return image;
  }

  // Every row of every table a deletion touches, all columns, to compare before and after.
  testing::SqlRows AllRows() {
    testing::SqlRows all;
    for (const std::string table :
         {"place", "thing", "place_thing", "tag", "thing_tag", "place_image", "thing_image",
          "thing_notification", "reminder_detail"}) {
      // Rows are sorted by their text, so two snapshots are equal whenever the same rows exist,
      // whatever order they were inserted in. The table's name in front keeps equal-looking rows
      // of different tables apart.
      for (auto& row :
           db_->Sql("SELECT '" + table + "', t::text FROM " + table + " t ORDER BY t::text")) {
        all.push_back(std::move(row));
      }
    }
    return all;
  }
  // The photograph files with their bytes.
  std::vector<std::pair<std::string, std::string>> Files(const std::vector<std::string>& images) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& image : images) {
      // Two entries for each image: the three images of the place case give six.
      for (const std::string& name : {image, models::SmallPictureName(image)}) {
        out.emplace_back(name, fs::exists(File(name)) ? testing::ReadFile(File(name)) : "(none)");
      }
    }
    return out;
  }

  Response Send(const std::string& method, const std::string& target) {
    return client_->Do(method, target, {testing::Bearer(token_)});
  }
  boost::json::array Trash() {
    auto r = Send("GET", "/api/v1/trash");
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("trash").as_array();
  }
  // The id of the newest trash record.
  std::string Newest() {
    // Relies on the list having the newest record first. An empty list has already failed the test
    // at the EXPECT; the "0" merely avoids calling front() on nothing.
    auto list = Trash();
    EXPECT_FALSE(list.empty());
    return list.empty() ? "0" : std::to_string(list.front().at("id").as_int64());
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("anna");
};

TEST_F(TrashTest, DeletionsComeBackWithTheirIdsRowsAndFileBytes) {
  // The counts follow from the data below. Deleting Blue box takes Drill and Saw (2 things), the
  // box itself (1 place, as House stays) and two pictures of Drill plus one of the box (3).
  // Deleting Drill takes one thing, no place and its two pictures.
  struct Case {
    const char* kind;
    int things, places, photographs;
  } cases[] = {{"place", 2, 1, 3}, {"thing", 1, 0, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // SetUp ran once for the whole test, so the second case has to clear away what the first put
    // back.
    testing::EmptyTables(*db_);
    auto house = MakePlace("House");
    auto box = MakePlace("Blue box", house);
    auto drill = MakeThing(box, "Drill"), saw = MakeThing(box, "Saw");
    auto tool = MakeTag("tool"), sharp = MakeTag("sharp");
    // The tag "sharp" is shared. When Drill alone is deleted, Saw's link to it must stay, and the
    // restore must add back just Drill's.
    Attach(drill, tool);
    Attach(drill, sharp);
    Attach(saw, sharp);
    Remind(drill);
    std::vector<std::string> images = {Photograph("thing_image", "thing_id", drill, "drill-1.jpg"),
                                       Photograph("thing_image", "thing_id", drill, "drill-2.jpg")};
    // A place brings its own photograph and a reminder on each of its things. The kind is turned
    // into a std::string because comparing two char pointers would compare addresses.
    if (std::string(c.kind) == "place") {
      images.push_back(Photograph("place_image", "place_id", box, "box.jpg"));
      Remind(saw);
    }
    // Both snapshots are taken once all data exists and before the deletion.
    const auto rows = AllRows();
    const auto files = Files(images);
    const std::string target =
        std::string(c.kind) == "place" ? "/api/v1/places/" + box : "/api/v1/things/" + drill;

    auto deleted = Send("DELETE", target);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.body, "{}");
    EXPECT_NE(AllRows(), rows);
    // Covers the small pictures as well, because Files lists both names.
    for (const auto& [name, bytes] : Files(images)) EXPECT_EQ(bytes, "(none)") << name;

    auto list = Trash();
    ASSERT_EQ(list.size(), 1u);
    const auto& record = list.front().as_object();
    EXPECT_EQ(record.at("kind").as_string(), c.kind);
    EXPECT_EQ(record.at("title").as_string(),
              std::string(c.kind) == "place" ? "Blue box" : "Drill");
    EXPECT_EQ(record.at("things").as_int64(), c.things);
    EXPECT_EQ(record.at("places").as_int64(), c.places);
    EXPECT_EQ(record.at("photographs").as_int64(), c.photographs);
    EXPECT_EQ(record.at("deleted_by").as_string(), "anna");
    // The files wait in the hidden trash directory, which is not served.
    const std::string id = std::to_string(record.at("id").as_int64());
    // A kept file retains its name inside a directory named after the record's id.
    EXPECT_TRUE(fs::exists(server_->public_dir() / "files" / ".trash" / id / "drill-1.jpg"));
    EXPECT_EQ(client_->Get("/files/.trash/" + id + "/drill-1.jpg").status, 404);

    auto restored = Send("POST", "/api/v1/trash/" + id + "/restore");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(restored.body, "{}");
    EXPECT_EQ(AllRows(), rows);
    EXPECT_EQ(Files(images), files);
    EXPECT_TRUE(Trash().empty());
    EXPECT_FALSE(fs::exists(server_->public_dir() / "files" / ".trash" / id));
    // Restored once, the record is gone.
    auto again = Send("POST", "/api/v1/trash/" + id + "/restore");
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.body, "{}");
  }
}

// The chain is Garage, Shelf, Box, with a thing in each of the lower two. Box is deleted before
// Shelf, so Shelf's record cannot contain it and there are two records to restore.
TEST_F(TrashTest, APlaceWhoseParentWasDeletedTooComesBackWithIt) {
  for (const bool child_first : {true, false}) {
    SCOPED_TRACE(child_first ? "box first" : "shelf first");
    testing::EmptyTables(*db_);
    auto garage = MakePlace("Garage");
    auto shelf = MakePlace("Shelf", garage);
    auto box = MakePlace("Box", shelf);
    MakeThing(box, "Drill");
    MakeThing(shelf, "Hammer");
    const auto rows = AllRows();
    ASSERT_EQ(Send("DELETE", "/api/v1/places/" + box).status, 200);
    const std::string box_record = Newest();
    ASSERT_EQ(Send("DELETE", "/api/v1/places/" + shelf).status, 200);
    const std::string shelf_record = Newest();

    // Restoring Box first must bring Shelf back too, as Box cannot exist without its parent; that
    // one request has to use up both records, Hammer included. Restoring Shelf first brings back
    // Shelf alone.
    auto first =
        Send("POST", "/api/v1/trash/" + (child_first ? box_record : shelf_record) + "/restore");
    ASSERT_EQ(first.status, 200) << first.body;
    // Shelf's record does not know of Box, so in this order Box needs a request of its own.
    if (!child_first) {
      auto second = Send("POST", "/api/v1/trash/" + box_record + "/restore");
      ASSERT_EQ(second.status, 200) << second.body;
    }
    EXPECT_EQ(AllRows(), rows);
    EXPECT_TRUE(Trash().empty());
  }
}

// Two refusals: a thing whose place can no longer be brought back, and a thing whose id is in use
// again. In both the tables and the records must stay as they were.
TEST_F(TrashTest, ARestoreThatWouldBreakAConstraintIsRefusedAndChangesNothing) {
  auto garage = MakePlace("Garage");
  auto shelf = MakePlace("Shelf", garage);
  auto drill = MakeThing(shelf, "Drill");
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + drill).status, 200);
  const std::string drill_record = Newest();
  ASSERT_EQ(Send("DELETE", "/api/v1/places/" + shelf).status, 200);
  const std::string shelf_record = Newest();
  // Deleting a trash record gives it up for good. With Shelf's record gone, nothing is left from
  // which Drill's place could return; a second attempt finds no record.
  ASSERT_EQ(Send("DELETE", "/api/v1/trash/" + shelf_record).status, 200);
  EXPECT_EQ(Send("DELETE", "/api/v1/trash/" + shelf_record).status, 404);

  const auto rows = AllRows();
  auto refused = Send("POST", "/api/v1/trash/" + drill_record + "/restore");
  EXPECT_EQ(refused.status, 409);
  // The answer has to name the place that is missing.
  EXPECT_NE(refused.body.find("place " + shelf), std::string::npos) << refused.body;
  EXPECT_EQ(AllRows(), rows);
  EXPECT_EQ(Trash().size(), 1u);

  // A thing id taken again: the row stays where it is, and so does the record.
  auto hammer = MakeThing(garage, "Hammer");
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + hammer).status, 200);
  const std::string hammer_record = Newest();
  // The id is given explicitly, so the row takes the very id that Hammer's record wants back.
  db_->Sql("INSERT INTO thing (id, title) VALUES ($1, 'Other')", {hammer});
  const auto taken = AllRows();
  auto conflict = Send("POST", "/api/v1/trash/" + hammer_record + "/restore");
  EXPECT_EQ(conflict.status, 409) << conflict.body;
  // The answer carries the name of the violated primary key constraint.
  EXPECT_NE(conflict.body.find("thing_pkey"), std::string::npos) << conflict.body;
  EXPECT_EQ(AllRows(), taken);
  // Drill's record from the first refusal and Hammer's from the second are both still there.
  EXPECT_EQ(Trash().size(), 2u);
  EXPECT_EQ(Send("POST", "/api/v1/trash/999999/restore").status, 404);
}

// Drill's record remembers a tag whose row is deleted afterwards and then made anew under another
// id. The restore has to find it by title.
TEST_F(TrashTest, ARestoredTagIsLinkedToTheTagOfItsTitleNeverDoubled) {
  auto shelf = MakePlace("Shelf");
  auto drill = MakeThing(shelf, "Drill");
  auto tool = MakeTag("tool"), kept = MakeTag("kept");
  Attach(drill, tool);
  Attach(drill, kept);
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + drill).status, 200);
  const std::string record = Newest();
  ASSERT_EQ(Send("DELETE", "/api/v1/tags/" + tool).status, 200);
  // The same title as before but a new row, so an id kept in the record would no longer match.
  auto again = MakeTag("tool");

  ASSERT_EQ(Send("POST", "/api/v1/trash/" + record + "/restore").status, 200);
  EXPECT_EQ(Count("SELECT count(*) FROM tag WHERE title = 'tool'"), 1);
  // The two are "kept" and the new "tool"; a restore that made its own "tool" would give three.
  EXPECT_EQ(Count("SELECT count(*) FROM tag"), 2);
  EXPECT_EQ(
      db_->Sql("SELECT tag_id::text FROM thing_tag WHERE thing_id = $1 ORDER BY tag_id", {drill}),
      (testing::SqlRows{{kept}, {again}}));
}

TEST_F(TrashTest, ARestoreRacingNewThingsInThePlaceKeepsThemAll) {
  auto shelf = MakePlace("Shelf");
  auto drill = MakeThing(shelf, "Drill");
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + drill).status, 200);
  const std::string record = Newest();
  // Sized before the threads start, so each writes to its own element and no lock is needed.
  std::vector<int> statuses(8);
  std::vector<std::thread> adders;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs.
    adders.emplace_back([&, i] {
      // A client for each thread, so the requests do not share client_, which the restore is using
      // meanwhile.
      testing::HttpClient client(server_->port());
      statuses[i] = client
                        .Json("POST", "/api/v1/things",
                              R"({"place_id":)" + shelf + R"(,"title":"New )" + std::to_string(i) +
                                  R"(","description":""})",
                              token_)
                        .status;
    });
  }
  auto restored = Send("POST", "/api/v1/trash/" + record + "/restore");
  // Joined before any check: the statuses may be read only afterwards, and destroying a thread
  // that is still joinable would end the program.
  for (auto& t : adders) t.join();
  EXPECT_EQ(restored.status, 200) << restored.body;
  for (int status : statuses) EXPECT_EQ(status, 200);
  // Eight added things and the restored Drill make nine.
  EXPECT_EQ(Count("SELECT count(*) FROM place_thing WHERE place_id = $1", {shelf}), 9);
}

// Two instances on one database and one public directory, started over forty old records.
TEST(TrashEmptying, TwoInstancesEmptyEachOldRecordExactlyOnce) {
  auto db = testing::CreateScratchDatabase();
  // The process id keeps runs at the same time from sharing the directory.
  const fs::path shared = fs::temp_directory_path() / ("trash-public-" + std::to_string(getpid()));
  fs::create_directories(shared / "files");
  // The forty records are 31 days old and the one below is 29, so the test needs the default limit
  // to lie between the two. Their rows can be empty, because none is restored.
  db->Sql(
      "INSERT INTO trash (kind, item_id, title, rows, deleted_by, deleted_at) "
      "SELECT 'thing', i, 'old', '{}', 'anna', now() - interval '31 days' "
      "FROM generate_series(1, 40) i");
  db->Sql(
      "INSERT INTO trash (kind, item_id, title, rows, deleted_by, deleted_at) "
      "VALUES ('thing', 41, 'recent', '{}', 'anna', now() - interval '29 days')");
  // Gives all 41 records a directory, so the emptying has to remove files and rows together.
  for (const auto& row : db->Sql("SELECT id::text FROM trash")) {
    fs::create_directories(shared / "files" / ".trash" / *row.at(0));
  }
  // Both servers start after the records exist and so compete for the same forty.
  std::vector<std::unique_ptr<testing::ServerProcess>> servers;
  for (int i = 0; i < 2; ++i) {
    auto config = testing::DefaultConfig(db->settings());
    config.public_dir = shared;
    servers.push_back(std::make_unique<testing::ServerProcess>(std::move(config)));
  }
  // Adds up the numbers both servers logged. If one reports 25 records and the other 15, the sum
  // is 40; a record emptied by both would push it above. The text is held in a variable because
  // the regex iterator points into it.
  auto emptied = [&] {
    int sum = 0;
    const std::regex line("trash: emptied ([0-9]+) records");
    for (const auto& s : servers) {
      const std::string err = s->Stderr();
      for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        sum += std::stoi((*it)[1]);
      }
    }
    return sum;
  };
  // Polls every 50 milliseconds for at most ten seconds; if the time runs out, the checks below
  // fail.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (emptied() < 40 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The loop stops as soon as 40 is reached, so this pause gives a surplus count time to appear in
  // the logs.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(emptied(), 40);
  EXPECT_EQ(db->Sql("SELECT title FROM trash"), (testing::SqlRows{{"recent"}}));
  int left = 0;
  for (const auto& entry : fs::directory_iterator(shared / "files" / ".trash")) {
    (void)entry;
    ++left;
  }
  // The directory of the recent record is the one that stays.
  EXPECT_EQ(left, 1);
  // The servers are stopped before the directory they use is removed.
  servers.clear();
  fs::remove_all(shared);
}

// With TRASH_DAYS 0 a deletion keeps nothing and removes the files, as without a trash.
class TrashOffTest : public testing::ServerSuite<TrashOffTest> {
 public:
  // Static and public, so that the base template, which receives this class as its parameter, can
  // call it without a test object.
  static void Configure(testing::ServerConfig& config) { config.settings["TRASH_DAYS"] = "0"; }
};

TEST_F(TrashOffTest, DeletionsKeepNothing) {
  // at() and value() throw if no row or a null came back, so the test cannot go on with an empty
  // id.
  const std::string place =
      db_->Sql("INSERT INTO place (title) VALUES ('Box') RETURNING id::text").at(0).at(0).value();
  // No small picture is written, so the deletion must also succeed where one is absent.
  std::ofstream(server_->public_dir() / "files" / "box.jpg") << "photograph";
  db_->Sql("INSERT INTO place_image (place_id, image) VALUES ($1, '/files/box.jpg')", {place});
  testing::HttpClient client(server_->port());
  const auto token = testing::TokenFor("anna");
  EXPECT_EQ(client.Do("DELETE", "/api/v1/places/" + place, {testing::Bearer(token)}).status, 200);
  EXPECT_EQ(db_->Sql("SELECT count(*)::text FROM trash"), (testing::SqlRows{{"0"}}));
  EXPECT_FALSE(fs::exists(server_->public_dir() / "files" / "box.jpg"));
  // Not even the directory may be created, which shows that the file was removed and not moved
  // aside.
  EXPECT_FALSE(fs::exists(server_->public_dir() / "files" / ".trash"));
}

}  // namespace
}  // namespace cubbyhold
