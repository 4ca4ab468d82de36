// The branches of the place deletion, with fakes for the place table, the cascade and the file
// store: what is refused commits nothing, a failure before the commit commits nothing and
// removes no file, and the files go only after the commit, until the first that fails.

#include "internal/api/v1/place/delete_place.h"

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/async.h"

namespace cubbyhold::api::v1::place {
namespace {

using models::PlaceDeletion;

// The tables below expect these texts word for word: a failing commit must reach the client as
// "commit broke".
base::Error Broken(const std::string& what) { return base::MakeError(what + " broke"); }

// What the fakes were asked, in order, shared by all three.
struct Log {
  // The fakes hold this by reference, so calls to different fakes stand in one sequence and their
  // order can be compared.
  std::vector<std::string> calls;
};

// Stands in for the place table. It is built from the log and the two switches in the order of
// declaration, so a field added between them would shift the values given in the test.
struct FakePlaces {
  Log& log;
  bool begin_fails = false;
  bool commit_fails = false;

  Async<services::db::Tx> BeginTx(services::db::IsolationLevel) {
    // Logged before the failure is decided, so a call that fails still appears in the expected
    // list.
    log.calls.push_back("begin");
    if (begin_fails) co_return Broken("begin");
    // An empty transaction is enough, since the fakes only look at whether a pointer to one was
    // passed.
    co_return services::db::Tx{};
  }
  Async<void> CommitTx(services::db::Tx*) {
    log.calls.push_back("commit");
    if (commit_fails) co_return Broken("commit");
    co_return base::Result<void>{};
  }
  // The rest of what the place handlers call; the deletion never does.
  Async<models::Place> Add(models::AddPlaceRequest, models::Change, std::string) {
    co_return Broken("add");
  }
  // These stubs fail without logging: a handler that came to use one would show it through the
  // error text and not through the list of calls.
  Async<models::Place> Get(int64_t) { co_return Broken("get"); }
  Async<models::Counted<models::Place>> GetCounted(int64_t) { co_return Broken("counted"); }
  Async<std::vector<models::Place>> GetAll() { co_return Broken("all"); }
  Async<services::db::Rows> GetAllRows() { co_return Broken("all rows"); }
  Async<std::vector<models::Place>> GetNestedPlaces(int64_t, services::db::Tx* = nullptr) {
    co_return Broken("nested");
  }
  Async<models::Place> Update(models::UpdatePlaceRequest, std::string, services::db::Tx*) {
    co_return Broken("update");
  }
  Async<void> LockMoves(services::db::Tx*) { co_return Broken("lock"); }
  Async<bool> IsDescendantOrSelf(int64_t, int64_t, services::db::Tx*) {
    co_return Broken("descendant");
  }
};

struct FakeCascade {
  Log& log;
  std::optional<PlaceDeletion> answer;  // none: the cascade fails

  Async<PlaceDeletion> DeletePlaceRows(int64_t id, std::string by, services::db::Tx* tx) {
    // Puts the place, the user and the presence of a transaction into one text, "rows 7 by anna on
    // tx". A handler that forgot the transaction or took the name from elsewhere would then fail
    // the comparison.
    log.calls.push_back("rows " + std::to_string(id) + " by " + by +
                        (tx ? " on tx" : " without tx"));
    if (!answer) co_return Broken("rows");
    co_return *answer;
  }
};

struct FakeFiles {
  Log& log;
  // Either the name of the file whose removal fails, or "trash" for the move to the trash. Left
  // empty it equals no name, so nothing fails.
  std::optional<std::string> fails_at;

  Async<void> Delete(std::string image) {
    log.calls.push_back("file " + image);
    if (image == fails_at) co_return Broken(image);
    co_return base::Result<void>{};
  }
  // One call takes all the names, unlike `Delete`, which is called per file. For record 3 with two
  // files the log reads "trash 3 /files/a /files/b".
  base::Result<void> MoveToTrash(int64_t record, const std::vector<std::string>& names) {
    std::string call = "trash " + std::to_string(record);
    for (const auto& name : names) call += " " + name;
    log.calls.push_back(call);
    if (fails_at == "trash") return Broken("trash");
    return {};
  }
};

// A verified token of "anna".
struct FakeAuth {
  boost::json::object claims{{"name", "anna"}};
  // The pointer leads into this fake, so it has to outlive the handler's run.
  base::Result<const boost::json::object*> GetClaims(const http::Context&) const { return &claims; }
};

TEST(DeletePlaceHandler, EachBranchCommitsAndRemovesOnlyWhatItShould) {
  // The last field decides the way the files go: empty means they are deleted one by one, and a
  // trash record's number, as in `trashed`, means they are moved together.
  const PlaceDeletion deleted{
      PlaceDeletion::Outcome::kDeleted, {"/files/a", "/files/b", "/files/c"}, {}};
  const PlaceDeletion trashed{PlaceDeletion::Outcome::kDeleted, {"/files/a", "/files/b"}, 3};
  // The switches, what the handler should answer, and the exact calls. For a refusal, a missing
  // place or one with children, the list ends before "commit" and the answer is 400 with an empty
  // message.
  struct Case {
    const char* name;
    bool begin_fails = false;
    std::optional<PlaceDeletion> rows;
    bool commit_fails = false;
    std::optional<std::string> file_fails_at;
    int status;
    std::string error;
    std::vector<std::string> calls;
  } cases[] = {
      {"deleted",
       false,
       deleted,
       false,
       {},
       200,
       "",
       {"begin", "rows 7 by anna on tx", "commit", "file /files/a", "file /files/b",
        "file /files/c"}},
      {"trashed",
       false,
       trashed,
       false,
       {},
       200,
       "",
       {"begin", "rows 7 by anna on tx", "commit", "trash 3 /files/a /files/b"}},
      {"trash fails",
       false,
       trashed,
       false,
       "trash",
       500,
       "trash broke",
       {"begin", "rows 7 by anna on tx", "commit", "trash 3 /files/a /files/b"}},
      {"missing",
       false,
       PlaceDeletion{PlaceDeletion::Outcome::kMissing, {}, {}},
       false,
       {},
       400,
       "",
       {"begin", "rows 7 by anna on tx"}},
      {"has children",
       false,
       PlaceDeletion{PlaceDeletion::Outcome::kHasChildren, {}, {}},
       false,
       {},
       400,
       "",
       {"begin", "rows 7 by anna on tx"}},
      {"begin fails", true, deleted, false, {}, 500, "begin broke", {"begin"}},
      {"cascade fails",
       false,
       std::nullopt,
       false,
       {},
       500,
       "rows broke",
       {"begin", "rows 7 by anna on tx"}},
      {"commit fails",
       false,
       deleted,
       true,
       {},
       500,
       "commit broke",
       {"begin", "rows 7 by anna on tx", "commit"}},
      {"second file fails",
       false,
       deleted,
       false,
       "/files/b",
       500,
       "/files/b broke",
       {"begin", "rows 7 by anna on tx", "commit", "file /files/a", "file /files/b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log log;
    // The log and fakes are made anew for each case, so no call or switch carries over. They are
    // declared before the handler that is built from them and so outlive it.
    FakePlaces places{log, c.begin_fails, c.commit_fails};
    FakeCascade cascade{log, c.rows};
    FakeFiles files{log, c.file_fails_at};
    FakeAuth auth;
    http::Handler handler = DeletePlaceHandler(places, cascade, files, auth);

    http::Context context("DELETE", "/api/v1/places/7", {}, "");
    // The router would normally set these: the parameter once as text and once as the integer it
    // was parsed to.
    context.SetParams({{"placeId", "7"}}, {{"placeId", 7}});
    // The lambda captures the handler and the context by reference. Both stay in this scope while
    // the coroutine runs, and the checks below read them only after it has ended.
    http::HandlerResult result = testing::RunAsync(
        [&](auto) -> boost::asio::awaitable<http::HandlerResult> {
          co_return co_await handler(context);
        },
        1);

    // The whole sequence is compared, so an extra call, a missing one or a wrong order fails the
    // case.
    EXPECT_EQ(log.calls, c.calls);
    // An empty result means success, and only then is the body looked at. Otherwise the result
    // holds the status and the message.
    if (c.status == 200) {
      ASSERT_FALSE(result.has_value()) << result->message;
      EXPECT_EQ(context.body, "{}");
    } else {
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->code, c.status);
      EXPECT_EQ(result->message, c.error);
    }
  }
}

}  // namespace
}  // namespace cubbyhold::api::v1::place
