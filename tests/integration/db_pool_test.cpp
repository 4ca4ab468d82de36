#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>

#include "internal/services/db/db.h"
#include "tests/support/async.h"
#include "tests/support/pg.h"

namespace cubbyhold {
namespace {

namespace db = services::db;
namespace asio = boost::asio;
using testing::IoThreads;
using testing::ScratchDatabase;

class PoolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scratch_ = testing::CreateScratchDatabase().release(); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  std::shared_ptr<db::Pool> MakePool(db::Settings s) {
    return std::make_shared<db::Pool>(io_.executor(), std::move(s));
  }
  std::shared_ptr<db::Pool> MakePool() { return MakePool(scratch_->settings()); }

  static ScratchDatabase* scratch_;
  IoThreads io_{4};
};

ScratchDatabase* PoolTest::scratch_ = nullptr;

TEST_F(PoolTest, QueryReadsRowsInTextForm) {
  auto pool = MakePool();
  db::Params params{db::P(int64_t{41}), std::nullopt, db::P("a'b")};
  auto rows = io_.Run(pool->Query("SELECT $1::bigint + 1, $2::text, $3::text", params));
  ASSERT_TRUE(rows) << rows.error().message;
  ASSERT_EQ(rows->Size(), 1);
  EXPECT_EQ(*rows->Int64(0, 0), 42);
  EXPECT_TRUE(rows->IsNull(0, 1));
  EXPECT_EQ(*rows->String(0, 2), "a'b");
}

}  // namespace
}  // namespace cubbyhold
