// The trash for the smaller deletions (a photograph of a thing or of a place, a tag with its
// links, a reminder through either of its routes) over real HTTP against the server binary,
// PostgreSQL and the files on disk: each answers as before, and its restore puts back the same
// rows with the same ids and the photograph's bytes; a photograph whose thing is gone is
// refused, naming it, until the thing is back.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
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

// Takes small deletions through a full round: rows and files are made straight in the database and
// on disk, AllRows and Bytes take a snapshot, the server deletes over HTTP, and a restore by the
// trash record's id must bring the snapshot back. Send carries a token for anna, and Trash reads
// the list that gives the record ids. SetUp has to run first, since it makes the client and the
// place and thing that the cases build on. The members are public because the functions in the
// case table reach them through a TrashItemsTest reference.
class TrashItemsTest : public testing::ServerSuite<TrashItemsTest> {
 public:
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    // Directories left by an earlier test would otherwise still be there; remove_all accepts a
    // path that does not exist.
    fs::remove_all(server_->public_dir() / "files" / ".trash");
    // The token comes from TokenFor and not from a login, so the password need not be a usable
    // hash.
    db_->Sql("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x')");
    house_ = MakePlace("House");
    drill_ = MakeThing(house_, "Drill");
  }

  // A photograph row with its file and small picture; answers the row's id.
  std::string Photograph(const std::string& table, const std::string& owner_column,
                         const std::string& owner, const std::string& name) {
    // Table and column names are joined into the statement because SQL parameters can stand for
    // values only. Each temporary stream closes at the end of its statement, so both files are
    // complete before a deletion is sent.
    const std::string image = "/files/" + name;
    std::ofstream(File(image), std::ios::binary) << "photograph \x01\x02 " << name;
    std::ofstream(File(models::SmallPictureName(image)), std::ios::binary) << "small " << name;
    return One(
        "INSERT INTO " + table + " (" + owner_column + ", image) VALUES ($1, $2) RETURNING id",
        {owner, image});
  }
  std::vector<std::string> Bytes(const std::string& image) {
    // Two entries per photograph, the picture and then its small picture; a missing file gives
    // "(none)", so absence can be compared like content.
    std::vector<std::string> out;
    for (const std::string& name : {image, models::SmallPictureName(image)}) {
      out.push_back(fs::exists(File(name)) ? testing::ReadFile(File(name)) : "(none)");
    }
    return out;
  }
  // Every row of the tables these deletions touch, all columns.
  testing::SqlRows AllRows() {
    // The trash table is left out on purpose of comparison: a record that comes or goes does not
    // change the result, only the rows themselves do.
    testing::SqlRows all;
    for (const std::string table :
         {"place", "thing", "place_thing", "tag", "thing_tag", "place_image", "thing_image",
          "thing_notification", "reminder_detail"}) {
      // Casting the whole row to text takes in ids and timestamps without naming columns. The sort
      // is needed because a restored row may come back from the table in another position.
      for (auto& row :
           db_->Sql("SELECT '" + table + "', t::text FROM " + table + " t ORDER BY t::text")) {
        all.push_back(std::move(row));
      }
    }
    return all;
  }
  Response Send(const std::string& method, const std::string& target) {
    return client_->Do(method, target, {testing::Bearer(token_)});
  }
  boost::json::array Trash() {
    auto r = Send("GET", "/api/v1/trash");
    // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
    // that returns one.
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("trash").as_array();
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("anna");
  std::string house_, drill_;
};

TEST_F(TrashItemsTest, EachKindComesBackWithItsIdsRowsAndBytes) {
  // The title is that of the thing or place the item belongs to, except for the tag, which has its
  // own. A function pointer takes no captures, so each case gets the fixture as its argument.
  struct Case {
    const char* name;
    const char* kind;
    const char* title;
    int photographs;
    // Makes what is deleted and answers the deleting target and the photograph, if any.
    std::pair<std::string, std::string> (*make)(TrashItemsTest&);
  } cases[] = {
      {"thing photograph", "photograph", "Drill", 1,
       [](TrashItemsTest& t) -> std::pair<std::string, std::string> {
         // Two files are written but the record must count one photograph: the small picture is
         // not counted.
         auto id = t.Photograph("thing_image", "thing_id", t.drill_, "drill.jpg");
         return {"/api/v1/images/thing/" + id, "/files/drill.jpg"};
       }},
      {"place photograph", "photograph", "House", 1,
       [](TrashItemsTest& t) -> std::pair<std::string, std::string> {
         auto id = t.Photograph("place_image", "place_id", t.house_, "house.jpg");
         return {"/api/v1/images/place/" + id, "/files/house.jpg"};
       }},
      {"tag", "tag", "tool", 0,
       [](TrashItemsTest& t) -> std::pair<std::string, std::string> {
         // The link row takes the new thing's id from RETURNING, because parts of one statement do
         // not see each other's inserted rows. PostgreSQL runs the second insert even though the
         // final SELECT does not read it.
         auto saw =
             One("WITH x AS (INSERT INTO thing (title) VALUES ('Saw') RETURNING id), "
                 "l AS (INSERT INTO place_thing (thing_id, place_id) SELECT id, $1 FROM x) "
                 "SELECT id FROM x",
                 {t.house_});
         auto tag = One("INSERT INTO tag (title, style) VALUES ('tool', 'red') RETURNING id");
         // The tag hangs on two things, so its restore has to bring back two links and not just
         // the tag row.
         db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $3), ($2, $3)",
                  {t.drill_, saw, tag});
         return {"/api/v1/tags/" + tag, ""};
       }},
      {"reminder", "reminder", "Drill", 0,
       [](TrashItemsTest& t) -> std::pair<std::string, std::string> {
         // This reminder is spread over two tables, and both rows have to return.
         db_->Sql("INSERT INTO thing_notification (thing_id, notification_date) VALUES ($1, now())",
                  {t.drill_});
         db_->Sql(
             "INSERT INTO reminder_detail (thing_id, note, repeat_every, repeat_unit, "
             "repeat_from, series_start) VALUES ($1, 'oil it', 2, 'week', 'date', now())",
             {t.drill_});
         return {"/api/v1/things/" + t.drill_ + "/reminder", ""};
       }},
      {"notification", "reminder", "Drill", 0,
       [](TrashItemsTest& t) -> std::pair<std::string, std::string> {
         // Here there is no reminder_detail row, so a plain notification must survive the round as
         // well; the record's kind is still "reminder".
         db_->Sql("INSERT INTO thing_notification (thing_id, notification_date) VALUES ($1, now())",
                  {t.drill_});
         return {"/api/v1/things/notifications/" + t.drill_, ""};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a fresh client, house_ and drill_. The first case runs it a second time,
    // after the call gtest makes itself, so SetUp has to be repeatable.
    SetUp();
    const auto [target, image] = c.make(*this);
    // Taken after the case has made its rows and before the deletion; this is the state the
    // restore is measured against.
    const auto rows = AllRows();
    const auto bytes = image.empty() ? std::vector<std::string>() : Bytes(image);

    auto deleted = Send("DELETE", target);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    EXPECT_EQ(deleted.body, "{}");
    // Without this, a deletion that did nothing would also pass the comparison after the restore.
    EXPECT_NE(AllRows(), rows);
    if (!image.empty()) {
      EXPECT_EQ(Bytes(image), std::vector<std::string>(2, "(none)"));
    }

    auto list = Trash();
    // ASSERT, because front() on an empty list would be undefined.
    ASSERT_EQ(list.size(), 1u);
    const auto& record = list.front().as_object();
    EXPECT_EQ(record.at("kind").as_string(), c.kind);
    EXPECT_EQ(record.at("title").as_string(), c.title);
    EXPECT_EQ(record.at("things").as_int64(), 0);
    EXPECT_EQ(record.at("photographs").as_int64(), c.photographs);
    EXPECT_EQ(record.at("deleted_by").as_string(), "anna");
    const std::string id = std::to_string(record.at("id").as_int64());

    auto restored = Send("POST", "/api/v1/trash/" + id + "/restore");
    ASSERT_EQ(restored.status, 200) << restored.body;
    EXPECT_EQ(AllRows(), rows);
    if (!image.empty()) {
      EXPECT_EQ(Bytes(image), bytes);
    }
    EXPECT_TRUE(Trash().empty());
    // The directory bears the record's id and must be gone with the record; for a tag or a
    // reminder there are no photographs to keep in it.
    EXPECT_FALSE(fs::exists(server_->public_dir() / "files" / ".trash" / id));
  }
}

// The photograph is deleted before its thing, so the two end up in separate records and the
// thing's restore alone does not bring the picture back.
TEST_F(TrashItemsTest, APhotographWhoseThingIsGoneIsRefusedUntilTheThingIsBack) {
  auto photo = Photograph("thing_image", "thing_id", drill_, "drill.jpg");
  const auto rows = AllRows();
  const auto bytes = Bytes("/files/drill.jpg");
  ASSERT_EQ(Send("DELETE", "/api/v1/images/thing/" + photo).status, 200);
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + drill_).status, 200);
  auto list = Trash();
  ASSERT_EQ(list.size(), 2u);
  // The list runs from newest to oldest: the thing, deleted last, is at 0 and the photograph at 1.
  const std::string thing_record = std::to_string(list.at(0).at("id").as_int64());
  const std::string photo_record = std::to_string(list.at(1).at("id").as_int64());

  const auto before = AllRows();
  auto refused = Send("POST", "/api/v1/trash/" + photo_record + "/restore");
  EXPECT_EQ(refused.status, 409);
  // The backslashes are part of the expected text, since the quotes around Drill are escaped
  // inside the JSON body.
  EXPECT_NE(refused.body.find("the thing " + drill_ + R"( (\"Drill\") that the photograph)"),
            std::string::npos)
      << refused.body;
  // The refusal must leave both the tables and the two records as they were, or the later restores
  // could not succeed.
  EXPECT_EQ(AllRows(), before);
  EXPECT_EQ(Trash().size(), 2u);

  // The order matters: the photograph's row needs its thing to exist again.
  ASSERT_EQ(Send("POST", "/api/v1/trash/" + thing_record + "/restore").status, 200);
  ASSERT_EQ(Send("POST", "/api/v1/trash/" + photo_record + "/restore").status, 200);
  EXPECT_EQ(AllRows(), rows);
  EXPECT_EQ(Bytes("/files/drill.jpg"), bytes);
}

// The tag goes first and takes its link with it, so the thing's later record knows nothing of the
// tag.
TEST_F(TrashItemsTest, ATagWhoseThingIsGoneComesBackAfterTheThing) {
  auto tag = One("INSERT INTO tag (title, style) VALUES ('tool', 'red') RETURNING id");
  db_->Sql("INSERT INTO thing_tag (thing_id, tag_id) VALUES ($1, $2)", {drill_, tag});
  const auto rows = AllRows();
  ASSERT_EQ(Send("DELETE", "/api/v1/tags/" + tag).status, 200);
  ASSERT_EQ(Send("DELETE", "/api/v1/things/" + drill_).status, 200);
  auto list = Trash();
  ASSERT_EQ(list.size(), 2u);
  const std::string thing_record = std::to_string(list.at(0).at("id").as_int64());
  const std::string tag_record = std::to_string(list.at(1).at("id").as_int64());
  // Only the tag's record keeps the link, so the tag waits for its thing.
  const auto before = AllRows();
  auto refused = Send("POST", "/api/v1/trash/" + tag_record + "/restore");
  EXPECT_EQ(refused.status, 409);
  EXPECT_NE(refused.body.find("the thing " + drill_), std::string::npos) << refused.body;
  EXPECT_EQ(AllRows(), before);
  ASSERT_EQ(Send("POST", "/api/v1/trash/" + thing_record + "/restore").status, 200);
  ASSERT_EQ(Send("POST", "/api/v1/trash/" + tag_record + "/restore").status, 200);
  // Equality here covers the thing_tag row too, which shows that the link returned with the tag.
  EXPECT_EQ(AllRows(), rows);
}

}  // namespace
}  // namespace cubbyhold
