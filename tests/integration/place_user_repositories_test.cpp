// The place, place-thing and user repositories against a real PostgreSQL.

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "internal/repositories/place.h"
#include "internal/repositories/place_thing.h"
#include "internal/repositories/user.h"
#include "internal/services/db/db.h"
#include "tests/support/async.h"
#include "tests/support/pg.h"

namespace cubbyhold {
namespace {

namespace db = services::db;
namespace asio = boost::asio;
using base::Result;

// One database serves the whole suite, while the threads, the pool and the repositories are made
// anew for each test. Tests are kept apart by TearDown emptying the tables. Deleting rows does not
// reset PostgreSQL sequences, so tests use the ids they are given and never assume a value.
class RepositoriesTest : public ::testing::Test {
 protected:
  // The suite owns this raw pointer from here until TearDownTestSuite deletes it, after the last
  // fixture object and its pool_ member are gone.
  static void SetUpTestSuite() { scratch_ = testing::CreateScratchDatabase().release(); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }
  void TearDown() override {
    // Links go first, because place_thing refers to both thing and place and would block their
    // deletion. The user table needs quotes since user is a reserved word in PostgreSQL.
    for (const char* table : {"place_thing", "thing", "place", "\"user\""}) {
      scratch_->Sql(std::string("DELETE FROM ") + table);
    }
  }

  // Takes the first cell of a RETURNING id result. at() throws if no row came back, and the cell
  // must not be NULL.
  int64_t Id(const testing::SqlRows& rows) { return std::stoll(*rows.at(0).at(0)); }

  static testing::ScratchDatabase* scratch_;
  // Must stay above pool_ and the repositories: members are built in this order and destroyed in
  // reverse, so the threads behind the executor outlive the pool that uses it.
  testing::IoThreads io_{4};
  std::shared_ptr<db::Pool> pool_ =
      std::make_shared<db::Pool>(io_.executor(), scratch_->settings());
  repositories::PlaceRepository places_ = repositories::InitPlaceRepository(pool_);
  repositories::PlaceThingRepository links_ = repositories::InitPlaceThingRepository(pool_);
  repositories::UserRepository users_ = repositories::InitUserRepository(pool_);
};

testing::ScratchDatabase* RepositoriesTest::scratch_ = nullptr;

// Builds the chain shelf, box, bag, using each id returned by Add as the next parent, then moves
// the middle place and deletes the last one.
TEST_F(RepositoriesTest, PlacesAreAddedReadMovedAndDeleted) {
  auto top = io_.Run(places_.Add(models::AddPlaceRequest{"shelf", std::nullopt}));
  ASSERT_TRUE(top) << top.error().message;
  auto child = io_.Run(places_.Add(models::AddPlaceRequest{"box", *top}));
  ASSERT_TRUE(child) << child.error().message;
  auto grandchild = io_.Run(places_.Add(models::AddPlaceRequest{"bag", *child}));
  ASSERT_TRUE(grandchild);

  // This copy is taken before the update so that both timestamps can be compared with it
  // afterwards.
  auto read = io_.Run(places_.Get(*child));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->Title, "box");
  EXPECT_EQ(read->ParentID, *top);
  EXPECT_FALSE(io_.Run(places_.Get(*top))->ParentID);

  // Only the direct children; a place without any, or a missing one, gives an empty list.
  auto nested = io_.Run(places_.GetNestedPlaces(*top));
  ASSERT_TRUE(nested);
  ASSERT_EQ(nested->size(), 1u);
  EXPECT_EQ((*nested)[0].ID, *child);
  EXPECT_TRUE(io_.Run(places_.GetNestedPlaces(*grandchild))->empty());
  EXPECT_TRUE(io_.Run(places_.GetNestedPlaces(-1))->empty());
  // An exact total is possible because the table starts empty in each test.
  EXPECT_EQ(io_.Run(places_.GetAll())->size(), 3u);

  // An absent parent makes the place top-level; updated_at moves, created_at stays.
  ASSERT_TRUE(io_.Run(places_.Update(models::UpdatePlaceRequest{*child, "crate", std::nullopt})));
  auto moved = io_.Run(places_.Get(*child));
  EXPECT_EQ(moved->Title, "crate");
  EXPECT_FALSE(moved->ParentID);
  EXPECT_EQ(moved->CreatedAt.instant, read->CreatedAt.instant);
  // Add has finished before Update starts, so the new time must be strictly later, not merely
  // equal.
  EXPECT_GT(moved->UpdatedAt.instant, read->UpdatedAt.instant);

  // Changing or deleting a missing row succeeds; reading one is the no-rows error.
  EXPECT_TRUE(io_.Run(places_.Update(models::UpdatePlaceRequest{-1, "x", std::nullopt})));
  ASSERT_TRUE(io_.Run(places_.Delete(*grandchild)));
  auto gone = io_.Run(places_.Get(*grandchild));
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().IsNoRows());
  EXPECT_EQ(gone.error().message, "sql: no rows in result set");
  EXPECT_TRUE(io_.Run(places_.Delete(*grandchild)));
}

// Uses plain SQL to set up a chain, a above b above c, and a separate loop of x and y, then asks
// whether a candidate lies at or below a place.
TEST_F(RepositoriesTest, DescendantCheckWalksUpAndEndsOnCycles) {
  int64_t a = Id(scratch_->Sql("INSERT INTO place (title) VALUES ('a') RETURNING id"));
  int64_t b = Id(scratch_->Sql("INSERT INTO place (title, parent_id) VALUES ('b', $1) RETURNING id",
                               {std::to_string(a)}));
  int64_t c = Id(scratch_->Sql("INSERT INTO place (title, parent_id) VALUES ('c', $1) RETURNING id",
                               {std::to_string(b)}));
  // Two places that are each other's parent, written past the service.
  int64_t x = Id(scratch_->Sql("INSERT INTO place (title) VALUES ('x') RETURNING id"));
  int64_t y = Id(scratch_->Sql("INSERT INTO place (title, parent_id) VALUES ('y', $1) RETURNING id",
                               {std::to_string(x)}));
  // The loop needs a second step: x must exist before y can name it as parent, and only then can x
  // point back to y.
  scratch_->Sql("UPDATE place SET parent_id = $1 WHERE id = $2",
                {std::to_string(y), std::to_string(x)});

  struct Case {
    int64_t candidate, place;
    bool want;
  };
  // Read each row as candidate, place, answer. For c and a the walk goes c, b, a and finds it; for
  // a and c it ends at once, as a has no parent. For x and a it goes x, y and back to x, so it
  // must notice the repeat and answer false instead of running on. An id without a row, -1, is
  // below nothing.
  const Case cases[] = {{a, a, true},  {b, a, true}, {c, a, true}, {a, c, false}, {c, b, true},
                        {x, a, false}, {y, x, true}, {x, y, true}, {-1, a, false}};
  for (const auto& k : cases) {
    // Each case opens its own transaction and never commits it, which is enough for a read. The
    // lambda captures k by reference; Call returns the finished result before the loop moves on.
    auto below = io_.Call([&]() -> asio::awaitable<Result<bool>> {
      auto tx = co_await places_.BeginTx(db::IsolationLevel::kReadCommitted);
      if (!tx) co_return tx.error();
      co_return co_await places_.IsDescendantOrSelf(k.candidate, k.place, &*tx);
    });
    ASSERT_TRUE(below) << below.error().message;
    EXPECT_EQ(*below, k.want) << k.candidate << " below " << k.place;
  }
}

TEST_F(RepositoriesTest, MoveLockLastsUntilCommit) {
  // pg_locks covers the whole cluster: only this test's database counts.
  const char* kHeld =
      "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND granted AND database = "
      "(SELECT oid FROM pg_database WHERE datname = current_database())";
  // The count is carried out of the coroutine and checked afterwards, because ASSERT macros
  // contain a plain return, which a coroutine does not allow.
  auto held = io_.Call([&]() -> asio::awaitable<Result<std::string>> {
    auto tx = co_await places_.BeginTx(db::IsolationLevel::kReadCommitted);
    if (!tx) co_return tx.error();
    if (auto locked = co_await places_.LockMoves(&*tx); !locked) co_return locked.error();
    // Asked through scratch_ and not through tx, so the lock is seen from outside the transaction
    // while that is still open.
    std::string during = *scratch_->Sql(kHeld).at(0).at(0);
    if (auto done = co_await places_.CommitTx(&*tx); !done) co_return done.error();
    co_return during;
  });
  ASSERT_TRUE(held) << held.error().message;
  EXPECT_EQ(*held, "1");
  // Nothing here unlocks explicitly: the commit alone has released the lock.
  EXPECT_EQ(*scratch_->Sql(kHeld).at(0).at(0), "0");
  // A null transaction gives an error result instead of being dereferenced.
  auto empty = io_.Run(places_.CommitTx(nullptr));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "empty transaction");
}

TEST_F(RepositoriesTest, PlaceThingLinksAreAddedMovedAndDeleted) {
  int64_t first = Id(scratch_->Sql("INSERT INTO place (title) VALUES ('first') RETURNING id"));
  int64_t second = Id(scratch_->Sql("INSERT INTO place (title) VALUES ('second') RETURNING id"));
  int64_t thing = Id(scratch_->Sql("INSERT INTO thing (title) VALUES ('cup') RETURNING id"));

  ASSERT_TRUE(io_.Run(links_.Add(models::AddPlaceThingRequest{first, thing})));
  auto link = io_.Run(links_.GetByThingID(thing));
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_EQ(link->PlaceID, first);
  EXPECT_EQ(link->ThingID, thing);

  // Read as text and later compared only for being different. No WHERE is needed, as the table
  // holds this one link.
  std::string before = *scratch_->Sql("SELECT updated_at FROM place_thing").at(0).at(0);
  // The thing comes first here, while AddPlaceThingRequest takes the place first. Both are
  // int64_t, so the compiler would not notice a swap.
  ASSERT_TRUE(io_.Run(links_.UpdatePlace(models::UpdatePlaceThingRequest{thing, second})));
  EXPECT_EQ(io_.Run(links_.GetByThingID(thing))->PlaceID, second);
  EXPECT_NE(*scratch_->Sql("SELECT updated_at FROM place_thing").at(0).at(0), before);

  ASSERT_TRUE(io_.Run(links_.DeleteThing(thing)));
  EXPECT_TRUE(io_.Run(links_.GetByThingID(thing)).error().IsNoRows());
  // Deleting a link that is already gone still succeeds.
  EXPECT_TRUE(io_.Run(links_.DeleteThing(thing)));
}

TEST_F(RepositoriesTest, UsersAreFoundByExactNameAndUpdatedByParts) {
  auto id = io_.Run(users_.Add("ann", "hash-1"));
  ASSERT_TRUE(id) << id.error().message;
  // Names differing only in case or in a space at either end must not match "ann".
  for (const char* other : {"Ann", " ann", "ann "}) {
    EXPECT_TRUE(io_.Run(users_.Get(other)).error().IsNoRows()) << other;
  }
  auto duplicate = io_.Run(users_.Add("ann", "hash-2"));
  ASSERT_FALSE(duplicate);
  // 23505 is PostgreSQL's unique_violation. The refused insert must leave the first row alone,
  // which the first case below confirms by still finding hash-1.
  EXPECT_EQ(duplicate.error().sqlstate, "23505");

  struct Case {
    std::optional<std::string> name, password;
    std::string want_name, want_password;
  };
  // The cases build on one another, so their order matters: an absent part keeps what the previous
  // case left. Setting only the name gives bob with hash-1, then setting only the password gives
  // bob with hash-3.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "ann", "hash-1"},
      {"bob", std::nullopt, "bob", "hash-1"},
      {std::nullopt, "hash-3", "bob", "hash-3"},
      {"cat", "hash-4", "cat", "hash-4"},
  };
  auto last = io_.Run(users_.Get("ann"))->UpdatedAt.instant;
  for (const auto& c : cases) {
    ASSERT_TRUE(io_.Run(users_.Update(models::UpdateUserRequest{*id, c.name, c.password})));
    auto user = io_.Run(users_.Get(c.want_name));
    ASSERT_TRUE(user) << c.want_name;
    EXPECT_EQ(user->ID, *id);
    EXPECT_EQ(user->Password, c.want_password);
    // Holds for the first case too: an update that changes neither part still moves updated_at.
    EXPECT_GT(user->UpdatedAt.instant, last);
    last = user->UpdatedAt.instant;
  }
}

}  // namespace
}  // namespace cubbyhold
