// Deleting places and things with everything that hangs from them, over real HTTP against the
// server binary, PostgreSQL and the photograph files on disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/small_picture.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
using testing::Response;

// Each test builds its own places, things, tags, reminders and photographs, sends a DELETE, and
// checks the outcome through SQL, through the files on disk and, in some tests, through the API's
// lists. Reminders and photographs are written straight into tables and directory, so the server
// can learn of them only from there. Where nothing, or only one row, may change, a snapshot from
// AllRows is taken after the set-up and compared with a second one after the request.
// RefuseDeletes plants a trigger that makes one table fail, and TearDown clears away whatever a
// test leaves of it.
class CascadesTest : public testing::ServerSuite<CascadesTest> {
 protected:
  // This override replaces the base set-up, which therefore has to be called by hand, before the
  // client is pointed at the server's port.
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
  }

  // CASCADE also drops a trigger that still uses the function, so a test that breaks off midway
  // leaves no table refusing deletes for the next one. IF EXISTS covers the tests that never
  // called RefuseDeletes.
  void TearDown() override { db_->Sql("DROP FUNCTION IF EXISTS refuse_delete() CASCADE"); }

  // The interval is added to the present, so its sign decides the case: "-1 hour" is already
  // overdue and belongs in the expired list, while a positive one would still lie ahead.
  void Remind(const std::string& thing, const std::string& interval) {
    db_->Sql(
        "INSERT INTO thing_notification (thing_id, notification_date) "
        "VALUES ($1, now() + $2::interval)",
        {thing, interval});
  }

  // A photograph row and, unless asked not to, its file in the server's public directory.
  std::string Photograph(const std::string& table, const std::string& owner_column,
                         const std::string& owner, const std::string& name, bool with_file = true) {
    // This string is what the row stores, and both file names on disk are derived from it:
    // "lamp-1.jpg" becomes "/files/lamp-1.jpg", and SmallPictureName turns that into the name of
    // its small picture.
    const std::string image = "/files/" + name;
    if (with_file) {
      // Plain text will do, as the tests only ask whether the files exist. Each stream is a
      // temporary that closes at the end of its statement, so the files are complete before any
      // request is sent.
      std::ofstream(File(image)) << "photograph " << name;
      std::ofstream(File(models::SmallPictureName(image))) << "small picture " << name;
    }
    // Table and column names cannot be bound as SQL parameters, so they are joined into the text;
    // they come from the literals in PlacePhoto and ThingPhoto. The values are bound.
    db_->Sql("INSERT INTO " + table + " (" + owner_column + ", image) VALUES ($1, $2)",
             {owner, image});
    return image;
  }
  std::string PlacePhoto(const std::string& place, const std::string& name, bool file = true) {
    return Photograph("place_image", "place_id", place, name, file);
  }
  std::string ThingPhoto(const std::string& thing, const std::string& name, bool file = true) {
    return Photograph("thing_image", "thing_id", thing, name, file);
  }

  // Whether the photograph or its small picture, or both of them, are on disk.
  static bool AnyFile(const std::string& image) {
    // Meant for checking that a photograph is gone: EXPECT_FALSE here demands that both files are
    // missing, where the negation of BothFiles would be content with one left behind.
    return fs::exists(File(image)) || fs::exists(File(models::SmallPictureName(image)));
  }
  // Meant for checking that a photograph was kept: losing either file is enough to fail.
  static bool BothFiles(const std::string& image) {
    return fs::exists(File(image)) && fs::exists(File(models::SmallPictureName(image)));
  }

  // Every row of every table the cascades touch, as text, to compare before and after.
  testing::SqlRows AllRows() {
    // Every query yields four text columns, padded with '' where a table has fewer to show, so
    // that all rows fit one list. The table's name comes first because ids of different tables may
    // coincide, and the sorting keeps the order in which PostgreSQL happens to store rows out of
    // the comparison.
    testing::SqlRows all;
    for (const std::string sql : {
             "SELECT 'place', id::text, parent_id::text, title FROM place ORDER BY id",
             "SELECT 'thing', id::text, title, '' FROM thing ORDER BY id",
             "SELECT 'place_thing', thing_id::text, place_id::text, '' FROM place_thing "
             "ORDER BY thing_id",
             "SELECT 'tag', id::text, title, '' FROM tag ORDER BY id",
             "SELECT 'thing_tag', thing_id::text, tag_id::text, '' FROM thing_tag "
             "ORDER BY thing_id, tag_id",
             "SELECT 'place_image', id::text, place_id::text, image FROM place_image ORDER BY id",
             "SELECT 'thing_image', id::text, thing_id::text, image FROM thing_image ORDER BY id",
             "SELECT 'thing_notification', thing_id::text, notification_date::text, '' "
             "FROM thing_notification ORDER BY thing_id",
         }) {
      for (auto& row : db_->Sql(sql)) all.push_back(std::move(row));
    }
    return all;
  }

  Response Delete(const std::string& target) {
    return client_->Do("DELETE", target, {testing::Bearer(token_)});
  }
  Response Get(const std::string& target) {
    return client_->Get(target, {testing::Bearer(token_), {"Timezone", "UTC"}});
  }

  // The ids in one list of the answer to a GET.
  std::vector<std::string> Ids(const std::string& target, const std::string& list,
                               const std::string& key = "id") {
    // The status is checked with EXPECT because the ASSERT macros return without a value and
    // cannot be used in a function that returns one.
    auto r = Get(target);
    EXPECT_EQ(r.status, 200) << target << " " << r.body;
    std::vector<std::string> ids;
    const auto body = testing::Json(r.body);
    const auto& items = body.at(list);
    // A list that is null in the answer counts as empty.
    if (items.is_null()) return ids;
    for (const auto& item : items.as_array()) {
      // Ids are handed round as strings in these tests, so the JSON numbers are converted to
      // compare directly with them. Their order is that of the answer.
      ids.push_back(std::to_string(item.at(key).as_int64()));
    }
    return ids;
  }

  // A failure inside the deletion's transaction: every delete of a row of the table is refused.
  void RefuseDeletes(const std::string& table) {
    // One function serves every table: TG_TABLE_NAME puts the refusing table in the message, as in
    // "thing_tag rows are kept today". OR REPLACE lets the helper be called again for the next
    // table.
    db_->Sql(
        "CREATE OR REPLACE FUNCTION refuse_delete() RETURNS trigger LANGUAGE plpgsql AS "
        "$$BEGIN RAISE EXCEPTION '% rows are kept today', TG_TABLE_NAME; END$$");
    // A row trigger fires only when a row is really about to be deleted, so the table must hold a
    // row the cascade reaches or nothing fails.
    db_->Sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON " + table +
             " FOR EACH ROW EXECUTE FUNCTION refuse_delete()");
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string token_ = testing::TokenFor("admin");
};

// The cellar is deleted from under the house, and the house with its vase is the control. All
// three things have "jar" in the title and an overdue reminder, so each would show up in the
// search and in the due list if it survived.
TEST_F(CascadesTest, DeletingAPlaceRemovesEverythingThatHangsFromIt) {
  auto house = MakePlace("House");
  auto cellar = MakePlace("Cellar", house);
  auto lamp = MakeThing(cellar, "Lamp in a jar"), box = MakeThing(cellar, "Box of jars");
  auto vase = MakeThing(house, "Vase like a jar");
  // One tag is shared by a deleted and a kept thing, the other hangs on a deleted thing alone;
  // both must outlive the deletion.
  auto fragile = MakeTag("fragile"), heavy = MakeTag("heavy");
  Attach(lamp, fragile);
  Attach(box, heavy);
  Attach(vase, fragile);
  Remind(lamp, "-1 hour");
  Remind(box, "-2 hours");
  Remind(vase, "-3 hours");
  std::vector<std::string> gone = {PlacePhoto(cellar, "cellar.jpg"), ThingPhoto(lamp, "lamp-1.jpg"),
                                   ThingPhoto(lamp, "lamp-2.jpg"), ThingPhoto(box, "box.jpg")};
  std::vector<std::string> kept = {PlacePhoto(house, "house.jpg"), ThingPhoto(vase, "vase.jpg")};

  auto r = Delete("/api/v1/places/" + cellar);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");

  EXPECT_EQ(Count("SELECT count(*) FROM place WHERE id = $1", {cellar}), 0);
  EXPECT_EQ(Count("SELECT count(*) FROM thing WHERE id IN ($1, $2)", {lamp, box}), 0);
  for (const std::string table :
       {"place_thing", "thing_tag", "thing_image", "thing_notification"}) {
    EXPECT_EQ(Count("SELECT count(*) FROM " + table + " WHERE thing_id IN ($1, $2)", {lamp, box}),
              0)
        << table;
  }
  EXPECT_EQ(Count("SELECT count(*) FROM place_image WHERE place_id = $1", {cellar}), 0);
  for (const auto& image : gone) EXPECT_FALSE(AnyFile(image)) << image;
  for (const auto& image : kept) EXPECT_TRUE(BothFiles(image)) << image;

  // The tags stay, and stay attached to the thing kept elsewhere.
  EXPECT_EQ(Ids("/api/v1/tags", "tags").size(), 2u);
  EXPECT_EQ(Ids("/api/v1/tags/thing/" + vase, "tags"), std::vector<std::string>{fragile});
  // The things are gone from every list and from the due list.
  EXPECT_EQ(Ids("/api/v1/things/place/" + house, "things"), std::vector<std::string>{vase});
  // Before the deletion this word matched the lamp, the box and the vase.
  EXPECT_EQ(Ids("/api/v1/things/search/jar", "things"), std::vector<std::string>{vase});
  EXPECT_EQ(Get("/api/v1/things/" + lamp).status, 404);
  EXPECT_EQ(Ids("/api/v1/things/notifications/expired", "notifications", "thing_id"),
            std::vector<std::string>{vase});
  EXPECT_EQ(Count("SELECT count(*) FROM place WHERE id = $1", {house}), 1);
}

// The box shares the lamp's place and tag, so a deletion that went by place or by tag instead of
// by thing would take its rows too.
TEST_F(CascadesTest, DeletingAThingRemovesItsRowsAndBothPhotographs) {
  auto cellar = MakePlace("Cellar");
  auto lamp = MakeThing(cellar, "Lamp"), box = MakeThing(cellar, "Box");
  auto fragile = MakeTag("fragile");
  Attach(lamp, fragile);
  Attach(box, fragile);
  Remind(lamp, "-1 hour");
  auto first = ThingPhoto(lamp, "lamp-1.png"), second = ThingPhoto(lamp, "lamp-2.png");
  auto other = ThingPhoto(box, "box.png");

  auto r = Delete("/api/v1/things/" + lamp);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");

  EXPECT_EQ(Count("SELECT count(*) FROM thing WHERE id = $1", {lamp}), 0);
  for (const std::string table :
       {"place_thing", "thing_tag", "thing_image", "thing_notification"}) {
    EXPECT_EQ(Count("SELECT count(*) FROM " + table + " WHERE thing_id = $1", {lamp}), 0) << table;
  }
  EXPECT_FALSE(AnyFile(first));
  EXPECT_FALSE(AnyFile(second));
  EXPECT_TRUE(BothFiles(other));
  EXPECT_EQ(Ids("/api/v1/tags/thing/" + box, "tags"), std::vector<std::string>{fragile});
  EXPECT_EQ(Ids("/api/v1/things/place/" + cellar, "things"), std::vector<std::string>{box});
  EXPECT_TRUE(Ids("/api/v1/things/notifications/expired", "notifications").empty());
}

// Only rows are made here, without files, for a thing deleted directly and for a place whose
// deletion takes a thing along.
TEST_F(CascadesTest, APhotographFileAlreadyMissingIsNoObstacle) {
  auto cellar = MakePlace("Cellar");
  auto lamp = MakeThing(cellar, "Lamp");
  ThingPhoto(lamp, "never-written.jpg", false);
  auto r = Delete("/api/v1/things/" + lamp);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(Count("SELECT count(*) FROM thing_image"), 0);

  auto attic = MakePlace("Attic");
  PlacePhoto(attic, "also-never-written.jpg", false);
  ThingPhoto(MakeThing(attic, "Box"), "nor-this.jpg", false);
  r = Delete("/api/v1/places/" + attic);
  EXPECT_EQ(r.status, 200) << r.body;
  // The cellar outlived its lamp and the attic is gone, which leaves one. Counting without a
  // condition relies on the test starting from empty tables.
  EXPECT_EQ(Count("SELECT count(*) FROM place"), 1);
}

// The refusal has to come before anything is touched: the cellar has a photograph, a thing, a tag
// link and a reminder that a half-done cascade would lose.
TEST_F(CascadesTest, APlaceWithAChildPlaceIsRefusedAndKeepsEverything) {
  auto cellar = MakePlace("Cellar");
  MakePlace("Shelf", cellar);
  auto lamp = MakeThing(cellar, "Lamp");
  Attach(lamp, MakeTag("fragile"));
  Remind(lamp, "-1 hour");
  std::vector<std::string> images = {PlacePhoto(cellar, "cellar.gif"),
                                     ThingPhoto(lamp, "lamp.gif")};
  const auto before = AllRows();

  auto r = Delete("/api/v1/places/" + cellar);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{}");
  EXPECT_EQ(AllRows(), before);
  for (const auto& image : images) EXPECT_TRUE(BothFiles(image)) << image;
}

TEST_F(CascadesTest, DeletingAnEmptyPlaceDeletesOnlyItsRow) {
  auto house = MakePlace("House");
  auto empty = MakePlace("Empty", house);
  auto vase = MakeThing(house, "Vase");
  Remind(vase, "-1 hour");
  auto photo = PlacePhoto(house, "house.bmp");
  auto before = AllRows();

  auto r = Delete("/api/v1/places/" + empty);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{}");
  auto after = AllRows();
  // The one row that should vanish is taken out of the old snapshot, so a single comparison shows
  // both that it went and that nothing else did. The table name is checked along with the id, as a
  // thing or tag could have the same number.
  std::erase_if(before, [&](const testing::SqlRow& row) {
    return row.at(0) == "place" && row.at(1) == empty;
  });
  EXPECT_EQ(after, before);
  EXPECT_TRUE(BothFiles(photo));
}

// A missing id answers 400 to a DELETE, whereas a GET of a deleted thing answers 404.
TEST_F(CascadesTest, DeletingWhatDoesNotExistAnswersTheEmptyObject) {
  for (const std::string target : {"/api/v1/places/987654321", "/api/v1/things/987654321"}) {
    auto r = Delete(target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, "{}") << target;
  }
}

// A rollback brings rows back but not files, so this also catches a photograph removed from disk
// before the rows' deletion has gone through.
TEST_F(CascadesTest, AFailureAtAnyTableLeavesEveryRowAndFile) {
  auto cellar = MakePlace("Cellar");
  auto lamp = MakeThing(cellar, "Lamp");
  Attach(lamp, MakeTag("fragile"));
  Remind(lamp, "-1 hour");
  std::vector<std::string> images = {PlacePhoto(cellar, "cellar.tif"),
                                     ThingPhoto(lamp, "lamp.tif")};
  const auto before = AllRows();

  // Each table the cascade deletes from, in turn, refuses; the place's own rows only matter
  // when the place is deleted.
  for (const std::string table : {"place_image", "thing_image", "place_thing", "thing_tag",
                                  "thing_notification", "thing", "place"}) {
    RefuseDeletes(table);
    std::vector<std::string> targets = {"/api/v1/places/" + cellar};
    // Deleting a thing reaches neither of these two tables, so the trigger would stay silent and
    // the lamp would really be deleted, spoiling the later rounds. Five tables with two targets
    // and two with one make twelve refused deletions.
    if (table != "place" && table != "place_image") targets.push_back("/api/v1/things/" + lamp);
    for (const auto& target : targets) {
      SCOPED_TRACE(table + " " + target);
      auto r = Delete(target);
      EXPECT_EQ(r.status, 500);
      auto error = testing::Json(r.body).at("error").as_string();
      // The trigger's own message must reach the answer, which proves that the failure came from
      // the intended table and not from some other error.
      EXPECT_NE(std::string_view(error).find(table + " rows are kept today"),
                std::string_view::npos)
          << r.body;
      EXPECT_EQ(AllRows(), before);
      for (const auto& image : images) EXPECT_TRUE(BothFiles(image)) << image;
    }
    // Only one table may refuse at a time; a trigger left behind could stop a later round at the
    // wrong table.
    db_->Sql("DROP TRIGGER refuse_delete ON " + table);
  }
  // Nothing refuses any more: the same deletion goes through.
  EXPECT_EQ(Delete("/api/v1/places/" + cellar).status, 200);
  for (const auto& image : images) EXPECT_FALSE(AnyFile(image)) << image;
}

}  // namespace
}  // namespace cubbyhold
