// The history over real HTTP against the server binary and PostgreSQL: every change made
// through the API leaves one entry with the user who made it and the value before and after,
// the newest first, under the current name of that user; answers of the changing routes stay
// as they were.

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

using testing::Response;

// Makes changes through the API as two users, anna and boris, then reads the history of a thing or
// place back and compares it with a written list. MakePlace and MakeThing prepare the objects and
// return ids as text, which the tests splice into targets and JSON bodies; History fetches the
// list and Entries reduces it to what is compared. Server and database come from ServerSuite, and
// SQL serves to add or rename users, look up an upload and count rows. Lists run newest first, so
// index 0 is the last change made.
class HistoryTest : public testing::ServerSuite<HistoryTest> {
 protected:
  // The base goes first, since the client needs the port of server_. The users are inserted by SQL
  // because no test logs in: their tokens are made when the fixture is constructed, before these
  // rows exist.
  void SetUp() override {
    ServerSuite::SetUp();
    client_ = std::make_unique<testing::HttpClient>(server_->port());
    anna_id_ = One("INSERT INTO \"user\" (username, password) VALUES ('anna', 'x') RETURNING id");
    boris_id_ = One("INSERT INTO \"user\" (username, password) VALUES ('boris', 'x') RETURNING id");
  }

  Response Send(const std::string& method, const std::string& target, const std::string& body,
                const std::string& token) {
    return client_->Json(method, target, body, token);
  }
  // EXPECT is used because ASSERT works only in functions returning void. After a refusal the code
  // therefore goes on, and an answer without an id makes at throw, which ends the test.
  std::string Id(const Response& r) {
    EXPECT_EQ(r.status, 200) << r.body;
    return std::to_string(testing::Json(r.body).at("id").as_int64());
  }
  // The parent is spliced in as bare JSON: "null" makes a top-level place, and "7" gives
  // "parent_id":7. The title is not escaped, so it must hold no quote or backslash. The request is
  // sent as anna, which is why the created entries below name her.
  std::string MakePlace(const std::string& title, const std::string& parent = "null") {
    return Id(Send("POST", "/api/v1/places",
                   R"({"title":")" + title + R"(","parent_id":)" + parent + "}", anna_));
  }
  std::string MakeThing(const std::string& title, const std::string& place) {
    return Id(Send("POST", "/api/v1/things",
                   R"({"title":")" + title + R"(","description":"","place_id":)" + place + "}",
                   anna_));
  }
  boost::json::array History(const std::string& target) {
    auto r = client_->Get(target, {testing::Bearer(anna_)});
    EXPECT_EQ(r.status, 200) << r.body;
    return testing::Json(r.body).at("history").as_array();
  }

  std::unique_ptr<testing::HttpClient> client_;
  std::string anna_ = testing::TokenFor("anna");
  std::string boris_ = testing::TokenFor("boris");
  std::string anna_id_, boris_id_;
};

// One entry as the test compares it: who, what, before and after (JSON objects compare without
// regard to the order of their keys).
struct Entry {
  std::string user;
  std::string action;
  boost::json::value old_value;
  boost::json::value new_value;
  // The values come as JSON text, so an expected entry is written as it would look in an answer.
  // The text "null" becomes a JSON null, meaning nothing before a creation or nothing after a
  // removal.
  Entry(std::string u, std::string a, std::string_view o, std::string_view n)
      : user(std::move(u)),
        action(std::move(a)),
        old_value(testing::Json(o)),
        new_value(testing::Json(n)) {}
  bool operator==(const Entry&) const = default;
};

// Drops the time and the ids of each entry, which change from run to run; tests that care read
// them from the array itself.
std::vector<Entry> Entries(const boost::json::array& history) {
  std::vector<Entry> out;
  for (const auto& e : history) {
    // The constructor wants JSON text, so both values start as null and are then set straight from
    // the answer, without serializing and parsing again. The reference is good until the next
    // emplace_back, which may move the elements.
    Entry& entry = out.emplace_back(std::string(e.at("user").as_string()),
                                    std::string(e.at("action").as_string()), "null", "null");
    entry.old_value = e.at("old");
    entry.new_value = e.at("new");
  }
  return out;
}

// GoogleTest finds this function through the namespace of Entry, so the two must stay together.
// Without it a failed comparison would print raw bytes instead of the values.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << e.user << " " << e.action << " " << boost::json::serialize(e.old_value) << " -> "
      << boost::json::serialize(e.new_value);
}

TEST_F(HistoryTest, EveryChangeOfAThingIsRecordedWithItsUserAndValues) {
  auto garage = MakePlace("Garage");
  auto shelf = MakePlace("Shelf", garage);
  auto attic = MakePlace("Attic");
  auto drill = MakeThing("Drill", shelf);
  auto tag = Id(Send("POST", "/api/v1/tags", R"({"title":"tool","style":"red"})", anna_));

  struct Step {
    const char* method;
    std::string target;
    std::string body;
    const std::string* token;
  } steps[] = {
      {"PUT", "/api/v1/things/" + drill,
       R"({"title":"Cordless drill","description":"","place_id":)" + shelf + "}", &boris_},
      {"PUT", "/api/v1/things/" + drill,
       R"({"title":"Cordless drill","description":"18 V","place_id":)" + attic + "}", &anna_},
      // Nothing differs: no entry.
      {"PUT", "/api/v1/things/" + drill,
       R"({"title":"Cordless drill","description":"18 V","place_id":)" + attic + "}", &anna_},
      {"POST", "/api/v1/tags/" + tag + "/thing/" + drill, "", &boris_},
      {"DELETE", "/api/v1/tags/" + tag + "/thing/" + drill, "", &anna_},
      // A link that is not there: no entry.
      {"DELETE", "/api/v1/tags/" + tag + "/thing/" + drill, "", &anna_},
  };
  // Steps that change nothing must still answer 200. The first PUT writes one entry, the second
  // two, the third none, adding the tag one, removing it one and removing it again none; with the
  // creation that makes the six rows counted at the end.
  for (const Step& s : steps) {
    auto r = Send(s.method, s.target, s.body, *s.token);
    EXPECT_EQ(r.status, 200) << s.method << " " << s.target << ": " << r.body;
  }

  const std::string path_shelf = R"("path":["Garage","Shelf"])";
  // The second PUT changes description and place together and leaves two entries, edited and then
  // moved, so moved stands above edited. The values hold just the fields that the action concerns.
  const std::vector<Entry> expected = {
      {"anna", "tag_removed", R"({"tag_id":)" + tag + R"(,"title":"tool"})", "null"},
      {"boris", "tag_added", "null", R"({"tag_id":)" + tag + R"(,"title":"tool"})"},
      {"anna", "moved", R"({"place_id":)" + shelf + "," + path_shelf + "}",
       R"({"place_id":)" + attic + R"(,"path":["Attic"]})"},
      {"anna", "edited", R"({"description":""})", R"({"description":"18 V"})"},
      {"boris", "renamed", R"({"title":"Drill"})", R"({"title":"Cordless drill"})"},
      {"anna", "created", "null",
       R"({"place_id":)" + shelf + "," + path_shelf + R"(,"title":"Drill"})"},
  };
  auto history = History("/api/v1/things/" + drill + "/history");
  EXPECT_EQ(Entries(history), expected);
  // A thing's entry has a null place_id of its own; the places of a move are found inside old and
  // new.
  for (const auto& e : history) {
    EXPECT_EQ(e.at("thing_id").as_int64(), std::stoll(drill));
    EXPECT_TRUE(e.at("place_id").is_null());
    EXPECT_FALSE(e.at("at").as_string().empty());
  }
  // Index 1 is the tag added by boris. The entry keeps his id, so it can show his new name after
  // the rename below.
  EXPECT_EQ(std::to_string(history.at(1).at("user_id").as_int64()), boris_id_);

  // The user's current name shows on old entries.
  db_->Sql("UPDATE \"user\" SET username = 'boris2' WHERE id = $1", {boris_id_});
  EXPECT_EQ(History("/api/v1/things/" + drill + "/history").at(1).at("user").as_string(), "boris2");

  // One entry per change, in the database too.
  EXPECT_EQ(One("SELECT count(*) FROM history WHERE thing_id = $1", {drill}), "6");
}

TEST_F(HistoryTest, PlacesRecordCreationRenamesAndMoves) {
  auto house = MakePlace("House");
  auto box = MakePlace("Box", house);
  // Sending the same parent again makes this a rename alone; the next request keeps the title and
  // so is a move alone.
  ASSERT_EQ(Send("PUT", "/api/v1/places/" + box,
                 R"({"title":"Blue box","parent_id":)" + house + "}", boris_)
                .status,
            200);
  auto moved =
      Send("PUT", "/api/v1/places/" + box, R"({"title":"Blue box","parent_id":null})", anna_);
  ASSERT_EQ(moved.status, 200) << moved.body;
  // A path names the places above the box from the top down and leaves out the box itself:
  // ["House"] while it is inside, [] once it has no parent.
  const std::vector<Entry> expected = {
      {"anna", "moved", R"({"place_id":)" + house + R"(,"path":["House"]})",
       R"({"place_id":null,"path":[]})"},
      {"boris", "renamed", R"({"title":"Box"})", R"({"title":"Blue box"})"},
      {"anna", "created", "null",
       R"({"place_id":)" + house + R"(,"path":["House"],"title":"Box"})"},
  };
  auto history = History("/api/v1/places/" + box + "/history");
  EXPECT_EQ(Entries(history), expected);
  for (const auto& e : history) EXPECT_EQ(std::to_string(e.at("place_id").as_int64()), box);
  // A refused change records nothing.
  auto refused =
      Send("PUT", "/api/v1/places/" + box, R"({"title":"Mine","parent_id":)" + box + "}", anna_);
  // A place cannot be its own parent. The body also carries a new title, so a rename written
  // before that check would show up as a fourth entry.
  EXPECT_EQ(refused.status, 400) << refused.body;
  EXPECT_EQ(History("/api/v1/places/" + box + "/history").size(), expected.size());
}

TEST_F(HistoryTest, PhotographsAndRemindersAreRecorded) {
  auto house = MakePlace("House");
  auto drill = MakeThing("Drill", house);
  // A one-pixel PNG, uploaded for the thing.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\r"
      "IDATx\xda\x63\x64\x60\xf8\x5f\x0f\0\x02\x87\x01\x80\xeb\x47\xba\x92\0\0\0\0IEND\xae\x42\x60"
      "\x82",
      67);
  // Parts start with --b0 and the last one is closed by --b0--; b0 must equal the boundary named
  // in the Content-Type of the request below.
  const std::string body = "--b0\r\nContent-Disposition: form-data; name=\"thing_id\"\r\n\r\n" +
                           drill +
                           "\r\n--b0\r\nContent-Disposition: form-data; name=\"files\"; "
                           "filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
                           png + "\r\n--b0--\r\n";
  auto uploaded = client_->Do(
      "POST", "/api/v1/images",
      {testing::Bearer(boris_), {"Content-Type", "multipart/form-data; boundary=b0"}}, body);
  ASSERT_EQ(uploaded.status, 200) << uploaded.body;
  // The row gives the image id, needed for the deletion, and the stored name, which both
  // photograph entries have to repeat.
  const auto image = db_->Sql("SELECT id, image FROM thing_image WHERE thing_id = $1", {drill});
  ASSERT_EQ(image.size(), 1u);
  const std::string image_id = image.at(0).at(0).value_or(""),
                    name = image.at(0).at(1).value_or("");
  // Removed by anna after boris uploaded it, so the two entries must name different users.
  ASSERT_EQ(
      client_->Do("DELETE", "/api/v1/images/thing/" + image_id, {testing::Bearer(anna_)}).status,
      200);

  const std::string reminder = "/api/v1/things/" + drill + "/reminder";
  struct Step {
    const char* method;
    std::string target;
    std::string body;
  } steps[] = {
      {"PUT", reminder, R"({"date":"2031-01-31T09:00:00Z","note":"oil it"})"},
      {"POST", reminder + "/snooze", R"({"days":2})"},
      {"POST", reminder + "/done", ""},
      {"PUT", reminder, R"({"date":"2031-03-01T00:00:00Z","note":"again"})"},
      {"DELETE", reminder, ""},
  };
  // ASSERT stops at the first failure, because the indexes below count on an entry from all five
  // steps.
  for (const Step& step : steps) {
    auto r = Send(step.method, step.target, step.body, anna_);
    ASSERT_EQ(r.status, 200) << step.method << " " << step.target << ": " << r.body;
  }

  auto history = History("/api/v1/things/" + drill + "/history");
  std::vector<std::string> actions;
  for (const auto& e : history) actions.emplace_back(e.at("action").as_string());
  EXPECT_EQ(actions, (std::vector<std::string>{
                         "reminder_removed", "reminder_set", "reminder_done", "reminder_snoozed",
                         "reminder_set", "photograph_removed", "photograph_added", "created"}));
  // Five reminder entries, two for the photograph and one for the creation.
  ASSERT_EQ(history.size(), 8u);
  auto date = [](const boost::json::value& v) { return std::string(v.at("date").as_string()); };
  EXPECT_EQ(history.at(0).at("old").at("note").as_string(), "again");
  EXPECT_TRUE(history.at(0).at("new").is_null());
  // Old is null because done had already cleared the first reminder, so this PUT set a new one.
  EXPECT_TRUE(history.at(1).at("old").is_null());
  // Two days after 31 January is 2 February, with the hour kept. The done entry must show that
  // snoozed date as its old value, not the one first set. starts_with leaves open how the text
  // goes on after the seconds.
  EXPECT_TRUE(date(history.at(2).at("old")).starts_with("2031-02-02T09:00:00"));
  EXPECT_TRUE(history.at(2).at("new").is_null());
  EXPECT_TRUE(date(history.at(3).at("old")).starts_with("2031-01-31T09:00:00"));
  EXPECT_TRUE(date(history.at(3).at("new")).starts_with("2031-02-02T09:00:00"));
  EXPECT_EQ(history.at(4).at("new").at("note").as_string(), "oil it");
  EXPECT_EQ(Entries(history).at(5),
            Entry("anna", "photograph_removed",
                  R"({"image_id":)" + image_id + R"(,"image":")" + name + R"("})", "null"));
  EXPECT_EQ(Entries(history).at(6),
            Entry("boris", "photograph_added", "null", R"({"image":")" + name + R"("})"));
}

TEST_F(HistoryTest, QuantityChangesAreRecordedAndRefusalsAreNot) {
  auto house = MakePlace("House");
  auto batteries = MakeThing("Batteries", house);
  const std::string quantity = "/api/v1/things/" + batteries + "/quantity";
  ASSERT_EQ(Send("PUT", quantity, R"({"quantity":4,"minimum":2})", anna_).status, 200);
  ASSERT_EQ(Send("POST", quantity + "/adjust", R"({"by":-1})", boris_).status, 200);
  // 3 less 10 would be -7, which is refused. The count must stay 3, as the old value of the next
  // change shows.
  ASSERT_EQ(Send("POST", quantity + "/adjust", R"({"by":-10})", boris_).status, 400);
  ASSERT_EQ(Send("PUT", quantity, R"({"quantity":null,"minimum":null})", anna_).status, 200);

  auto history = History("/api/v1/things/" + batteries + "/history");
  auto entries = Entries(history);
  // Three accepted changes and the creation; the refused adjustment adds nothing.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries.at(0), Entry("anna", "quantity_changed", R"({"quantity":3,"minimum":2})",
                                 R"({"quantity":null,"minimum":null})"));
  EXPECT_EQ(entries.at(1), Entry("boris", "quantity_changed", R"({"quantity":4,"minimum":2})",
                                 R"({"quantity":3,"minimum":2})"));
  // Before it was first counted, a thing is one of a kind with no minimum.
  EXPECT_EQ(entries.at(2), Entry("anna", "quantity_changed", R"({"quantity":null,"minimum":null})",
                                 R"({"quantity":4,"minimum":2})"));
  EXPECT_EQ(entries.at(3).action, "created");
}

TEST_F(HistoryTest, MovingSeveralThingsRecordsEachThingThatMoved) {
  auto garage = MakePlace("Garage");
  auto attic = MakePlace("Attic");
  auto drill = MakeThing("Drill", garage);
  auto saw = MakeThing("Saw", attic);
  // One request names both things, but history is kept per thing: the drill gets its own moved
  // entry, under boris, who sent the request.
  auto moved = Send("POST", "/api/v1/things/move",
                    R"({"ids":[)" + drill + "," + saw + R"(],"place_id":)" + attic + "}", boris_);
  ASSERT_EQ(moved.status, 200) << moved.body;

  auto drill_history = Entries(History("/api/v1/things/" + drill + "/history"));
  ASSERT_EQ(drill_history.size(), 2u);
  EXPECT_EQ(drill_history.at(0).user, "boris");
  EXPECT_EQ(drill_history.at(0).action, "moved");
  EXPECT_EQ(drill_history.at(0).old_value.at("place_id").as_int64(), std::stoll(garage));
  EXPECT_EQ(drill_history.at(0).new_value.at("place_id").as_int64(), std::stoll(attic));
  // The saw was there already: nothing moved, nothing is recorded.
  EXPECT_EQ(Entries(History("/api/v1/things/" + saw + "/history")).size(), 1u);
}

TEST_F(HistoryTest, PagesComeNewestFirstAndBadPagesAreRefused) {
  auto house = MakePlace("House");
  auto thing = MakeThing("Lamp", house);
  for (int i = 0; i < 5; ++i) {
    auto r = Send("PUT", "/api/v1/things/" + thing,
                  R"({"title":"Lamp )" + std::to_string(i) + R"(","description":"","place_id":)" +
                      house + "}",
                  anna_);
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // The loop renames the thing to Lamp 0 up to Lamp 4, which with the creation makes six entries.
  // Newest first, offset 1 skips Lamp 4 and limit 2 takes Lamp 3 and Lamp 2.
  auto page = History("/api/v1/things/" + thing + "/history?limit=2&offset=1");
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(boost::json::serialize(page.at(0).at("new")), R"({"title":"Lamp 3"})");
  EXPECT_EQ(boost::json::serialize(page.at(1).at("new")), R"({"title":"Lamp 2"})");
  EXPECT_EQ(History("/api/v1/things/" + thing + "/history").size(), 6u);
  // An id that no thing has gives 200 with an empty list, not 404; History itself checks the
  // status.
  EXPECT_TRUE(History("/api/v1/things/999999/history").empty());

  // 0 and 501 lie outside the accepted limits, x is no number, and an offset without a value is
  // refused, not read as 0.
  for (const std::string query : {"limit=0", "limit=501", "limit=x", "offset=-1", "offset="}) {
    SCOPED_TRACE(query);
    auto r =
        client_->Get("/api/v1/things/" + thing + "/history?" + query, {testing::Bearer(anna_)});
    EXPECT_EQ(r.status, 400) << r.body;
  }
  // Without a token, as every route of the API.
  EXPECT_EQ(client_->Get("/api/v1/things/" + thing + "/history").status, 403);
}

TEST_F(HistoryTest, DeletingAPlaceKeepingItsContentsRecordsEveryMoveOutOfIt) {
  // Builds Garage, Shelf and Box inside one another, with drill, saw, bag and tin directly in the
  // box and the screw one level lower, in the bag.
  auto garage = MakePlace("Garage");
  auto shelf = MakePlace("Shelf", garage);
  auto box = MakePlace("Box", shelf);
  auto drill = MakeThing("Drill", box);
  auto saw = MakeThing("Saw", box);
  auto bag = MakePlace("Bag", box);
  auto tin = MakePlace("Tin", box);
  auto screw = MakeThing("Screw", bag);
  // A top-level place with contents is refused: nothing moves, nothing is recorded.
  EXPECT_EQ(client_
                ->Do("DELETE", "/api/v1/places/" + garage + "/keeping-contents",
                     {testing::Bearer(boris_)})
                .status,
            400);
  // The contents go up to the parent of the deleted place, here the shelf. The garage has no
  // parent that could take its contents.
  auto deleted = client_->Do("DELETE", "/api/v1/places/" + box + "/keeping-contents",
                             {testing::Bearer(boris_)});
  ASSERT_EQ(deleted.status, 200) << deleted.body;

  // Each thing and each child place moved as a single move would have moved it.
  const Entry moved("boris", "moved",
                    R"({"place_id":)" + box + R"(,"path":["Garage","Shelf","Box"]})",
                    R"({"place_id":)" + shelf + R"(,"path":["Garage","Shelf"]})");
  struct Case {
    std::string target;
    std::vector<std::string> actions;  // the newest first
  } cases[] = {
      {"/api/v1/things/" + drill, {"moved", "created"}},
      {"/api/v1/things/" + saw, {"moved", "created"}},
      {"/api/v1/places/" + bag, {"moved", "created"}},
      {"/api/v1/places/" + tin, {"moved", "created"}},
      // Below a child place: it stays where it is.
      {"/api/v1/things/" + screw, {"created"}},
      {"/api/v1/places/" + shelf, {"created"}},
  };
  // One expected entry serves all four that moved, since they went from the same box to the same
  // shelf. Its old path still ends in Box although that place is gone when the history is read, so
  // the path has to be recorded with the move.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    auto entries = Entries(History(c.target + "/history"));
    std::vector<std::string> actions;
    for (const auto& e : entries) actions.push_back(e.action);
    EXPECT_EQ(actions, c.actions);
    if (c.actions.front() == "moved") {
      EXPECT_EQ(entries.front(), moved);
    }
  }
  // Drill, saw, bag and tin. Counting the whole table also catches an entry left by the refused
  // deletion or written for the screw, and it needs a table without rows from other tests.
  EXPECT_EQ(One("SELECT count(*) FROM history WHERE action = 'moved'"), "4");
}

TEST_F(HistoryTest, TheHistoryOutlivesADeletion) {
  auto house = MakePlace("House");
  auto thing = MakeThing("Lamp", house);
  ASSERT_EQ(client_->Do("DELETE", "/api/v1/things/" + thing, {testing::Bearer(anna_)}).status, 200);
  // The one entry is the creation: the deletion neither removes it nor adds an entry of its own.
  EXPECT_EQ(History("/api/v1/things/" + thing + "/history").size(), 1u);
}

}  // namespace
}  // namespace cubbyhold
