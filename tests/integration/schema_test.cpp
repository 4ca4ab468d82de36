/*
 * Checks the migrations and the schema they build against a real PostgreSQL server. The
 * MigrationsTest cases run ApplyMigrations themselves on databases created without a schema, while
 * the SchemaTest cases share one migrated database and probe its columns, defaults, constraints
 * and indexes with plain SQL. Values are compared in PostgreSQL's text form, where true reads as
 * t. Rows stay in the shared database from one test to the next, so row checks go by ids just
 * inserted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "internal/services/db/db.h"
#include "internal/services/db/migrations.h"
#include "tests/support/async.h"
#include "tests/support/pg.h"

namespace cubbyhold {
namespace {

namespace db = services::db;
using testing::ScratchDatabase;
using testing::SqlRows;

// The database is built once before the suite's first test and dropped after its last, by deleting
// the pointer that release() handed over. A unique value such as the user name ann can be inserted
// only once per suite.
class SchemaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scratch_ = testing::CreateScratchDatabase().release(); }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // The statement must be an INSERT without a RETURNING of its own, into a table with an id
  // column; a refused insert throws.
  static std::string Insert(const std::string& sql, std::vector<testing::SqlValue> params) {
    return scratch_->One(sql + " RETURNING id", std::move(params));
  }
  // The SQLSTATE of a statement expected to fail; "" when it succeeded.
  static std::string FailureOf(const std::string& sql, std::vector<testing::SqlValue> params) {
    auto r = scratch_->TrySql(sql, std::move(params));
    return r ? "" : r.error().sqlstate;
  }

  static ScratchDatabase* scratch_;
};

ScratchDatabase* SchemaTest::scratch_ = nullptr;

TEST(MigrationsTest, EachFileIsAppliedOnceAndRecorded) {
  ScratchDatabase empty(false);
  auto runs = testing::RunAsync(
      [&](boost::asio::any_io_executor ex) -> boost::asio::awaitable<std::vector<std::string>> {
        auto pool = std::make_shared<db::Pool>(ex, empty.settings());
        auto first = co_await db::ApplyMigrations(pool, testing::MigrationsDir());
        auto second = co_await db::ApplyMigrations(pool, testing::MigrationsDir());
        std::vector<std::string> out;
        // A failed run puts its error message where the count would be. That passes the comparison
        // with 0 below, but cannot match the number of recorded versions in the last check.
        out.push_back(first ? std::to_string(first->size()) : first.error().message);
        out.push_back(second ? std::to_string(second->size()) : second.error().message);
        co_return out;
      });
  EXPECT_NE(runs[0], "0");
  EXPECT_EQ(runs[1], "0");
  auto recorded = empty.Sql("SELECT version FROM schema_migrations ORDER BY version");
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(recorded[0][0], "0001_schema");
  EXPECT_EQ(std::to_string(recorded.size()), runs[0]);
}

TEST(MigrationsTest, AFailingFileLeavesNothingBehind) {
  ScratchDatabase empty(false);
  auto dir = std::filesystem::temp_directory_path() / ("cubbyhold-migrations-" + empty.name());
  std::filesystem::create_directories(dir);
  {
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the migrations read them.
    std::ofstream(dir / "0001_good.sql") << "CREATE TABLE good (v int);";
    // Creating half succeeds and the division by zero then fails, so the table stays behind unless
    // the file is undone as a whole.
    std::ofstream(dir / "0002_bad.sql") << "CREATE TABLE half (v int); SELECT 1/0;";
  }
  auto result = testing::RunAsync(
      [&](boost::asio::any_io_executor ex) -> boost::asio::awaitable<std::string> {
        auto pool = std::make_shared<db::Pool>(ex, empty.settings());
        auto applied = co_await db::ApplyMigrations(pool, dir);
        co_return applied ? "applied" : applied.error().message;
      });
  // Removed ahead of the checks, since the queries below throw on failure and would skip it.
  std::filesystem::remove_all(dir);
  EXPECT_THAT(result, ::testing::HasSubstr("0002_bad"));
  // to_regclass gives NULL for an unknown name instead of an error, so the row t, t means good
  // exists and half does not.
  EXPECT_EQ(empty.Sql("SELECT to_regclass('good') IS NOT NULL, to_regclass('half') IS NULL"),
            (SqlRows{{"t", "t"}}));
  EXPECT_EQ(empty.Sql("SELECT version FROM schema_migrations"), (SqlRows{{"0001_good"}}));
}

TEST_F(SchemaTest, TablesHaveTheColumnsTheStatementsName) {
  struct Case {
    const char* table;
    const char* columns;
  };
  const Case cases[] = {
      {"place", "id,parent_id,title,created_at,updated_at"},
      {"thing", "id,title,description,created_at,updated_at"},
      {"place_thing", "thing_id,place_id,created_at,updated_at"},
      {"tag", "id,title,style,created_at,updated_at"},
      {"thing_tag", "thing_id,tag_id"},
      {"place_image", "id,place_id,image,created_at"},
      {"thing_image", "id,thing_id,image,created_at"},
      {"thing_notification", "thing_id,notification_date,created_at,updated_at"},
      {"user", "id,username,password,created_at,updated_at,name_set_at"},
  };
  // The generated *_folded columns that finding reads are named by no other statement.
  for (const Case& c : cases) {
    // Names are joined in column order and compared exactly, so an added, dropped or moved column
    // fails here. For a missing table string_agg still returns one row, which One turns into the
    // text NULL.
    EXPECT_EQ(scratch_->One(
                  "SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                  "information_schema.columns WHERE table_schema = 'public' AND table_name = $1 "
                  "AND is_generated = 'NEVER'",
                  {c.table}),
              c.columns)
        << c.table;
  }
}

TEST_F(SchemaTest, InsertsGetIdentifiersAndTimesFromTheDatabase) {
  std::string a = Insert("INSERT INTO thing (title,description) VALUES ($1,$2)", {"a", ""});
  std::string b = Insert("INSERT INTO thing (title) VALUES ($1)", {"b"});
  // Compared as numbers, because as text 10 would sort before 9.
  EXPECT_LT(std::stoll(a), std::stoll(b));
  // The second insert named no description and no times, so the database filled them in. This
  // query is a later transaction, so its now() is not before created_at.
  EXPECT_EQ(scratch_->Sql("SELECT description, created_at = updated_at, created_at <= now() "
                          "FROM thing WHERE id = $1",
                          {b}),
            (SqlRows{{"", "t", "t"}}));
}

// PostgreSQL refuses an unqualified id as ambiguous when both joined tables have such a column, so
// this query works only while place_thing has none.
TEST_F(SchemaTest, TheThingReadResolvesItsUnqualifiedIdToTheThing) {
  std::string place = Insert("INSERT INTO place (title,parent_id) VALUES ($1,$2)", {"p", {}});
  // Uses up one thing id, so that two tables numbering from the same start give the place and the
  // thing different ids.
  Insert("INSERT INTO thing (title,description) VALUES ($1,$2)", {"pad", ""});
  std::string thing = Insert("INSERT INTO thing (title,description) VALUES ($1,$2)", {"t", "d"});
  scratch_->Sql("INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)", {place, thing});
  auto rows = scratch_->Sql(
      "SELECT t.id, t.title, t.description, t.created_at, t.updated_at, p.place_id FROM thing t "
      "JOIN place_thing p ON p.thing_id = t.id WHERE id = $1",
      {thing});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], thing);
  EXPECT_EQ(rows[0][5], place);
}

// Starts from valid, linked rows, then tries statements that repeat a row, point at a missing one
// or delete one still referred to. Each failed statement is rolled back, so the cases do not
// affect each other. The last check succeeds because PostgreSQL does not apply a foreign key to a
// NULL place_id.
TEST_F(SchemaTest, ConstraintsRejectWhatTheServiceNeverWrites) {
  std::string place = Insert("INSERT INTO place (title,parent_id) VALUES ($1,$2)", {"p", {}});
  std::string thing = Insert("INSERT INTO thing (title,description) VALUES ($1,$2)", {"t", ""});
  std::string tag = Insert("INSERT INTO tag (title,style) VALUES ($1,$2)", {"g", "s"});
  scratch_->Sql("INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)", {place, thing});
  scratch_->Sql("INSERT INTO thing_tag (thing_id,tag_id) VALUES ($1,$2)", {thing, tag});
  scratch_->Sql("INSERT INTO thing_notification (thing_id,notification_date) VALUES ($1,$2)",
                {thing, "2030-01-01T00:00:00Z"});
  scratch_->Sql("INSERT INTO \"user\" (username,password) VALUES ($1,$2)", {"ann", "h"});
  const std::string missing = "999999";

  struct Case {
    const char* what;
    std::string sql;
    std::vector<testing::SqlValue> params;
    // 23503 is a foreign key violation, 23505 a unique violation and 23502 a NULL in a NOT NULL
    // column.
    const char* sqlstate;
  };
  // The second reminder carries another date, 2031 against 2030, so the clash comes from the thing
  // and not from a repeated pair.
  const Case cases[] = {
      {"parent that does not exist",
       "INSERT INTO place (title,parent_id) VALUES ($1,$2)",
       {"c", missing},
       "23503"},
      {"second place of a thing",
       "INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)",
       {place, thing},
       "23505"},
      {"link to a missing place",
       "UPDATE place_thing SET place_id = $1 WHERE thing_id = $2",
       {missing, thing},
       "23503"},
      {"link to a missing thing",
       "INSERT INTO place_thing (place_id,thing_id) VALUES ($1,$2)",
       {place, missing},
       "23503"},
      {"tag attached twice",
       "INSERT INTO thing_tag (thing_id,tag_id) VALUES ($1,$2)",
       {thing, tag},
       "23505"},
      {"missing tag",
       "INSERT INTO thing_tag (thing_id,tag_id) VALUES ($1,$2)",
       {thing, missing},
       "23503"},
      {"missing tagged thing",
       "INSERT INTO thing_tag (thing_id,tag_id) VALUES ($1,$2)",
       {missing, tag},
       "23503"},
      {"image of a missing place",
       "INSERT INTO place_image (place_id,image) VALUES ($1,$2)",
       {missing, "i"},
       "23503"},
      {"image of a missing thing",
       "INSERT INTO thing_image (thing_id,image) VALUES ($1,$2)",
       {missing, "i"},
       "23503"},
      {"second reminder",
       "INSERT INTO thing_notification (thing_id,notification_date) VALUES "
       "($1,$2)",
       {thing, "2031-01-01T00:00:00Z"},
       "23505"},
      {"reminder of a missing thing",
       "INSERT INTO thing_notification (thing_id,notification_date) VALUES ($1,$2)",
       {missing, "2031-01-01T00:00:00Z"},
       "23503"},
      {"second user of a name",
       "INSERT INTO \"user\" (username,password) VALUES ($1,$2)",
       {"ann", "h2"},
       "23505"},
      {"deleting a tag still attached", "DELETE FROM tag WHERE id = $1", {tag}, "23503"},
      {"deleting a place still holding things",
       "DELETE FROM place WHERE id = $1",
       {place},
       "23503"},
      {"NULL title", "INSERT INTO tag (title,style) VALUES ($1,$2)", {{}, "s"}, "23502"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureOf(c.sql, c.params), c.sqlstate) << c.what;
  }
  // Images may belong to no row at all as far as the readers go.
  EXPECT_EQ(FailureOf("INSERT INTO place_image (place_id,image) VALUES ($1,$2)", {{}, "i"}), "");
}

TEST_F(SchemaTest, EveryLookupColumnIsIndexed) {
  // The leading column of some index on each column the statements filter or join on.
  const char* lookups[][2] = {
      {"place", "parent_id"},
      {"place_thing", "place_id"},
      {"place_thing", "thing_id"},
      {"thing_tag", "thing_id"},
      {"thing_tag", "tag_id"},
      {"place_image", "place_id"},
      {"thing_image", "thing_id"},
      {"thing_notification", "thing_id"},
      {"thing_notification", "notification_date"},
      {"user", "username"},
  };
  for (auto [table, column] : lookups) {
    // indkey[0] is an index's first column, so an index on (thing_id, tag_id) counts for thing_id
    // but not for tag_id. The quotes make the cast take the table name exactly as written; an
    // unknown table makes One throw.
    EXPECT_EQ(
        scratch_->One("SELECT count(*) FROM pg_index i JOIN pg_attribute a ON a.attrelid = "
                      "i.indrelid AND a.attnum = i.indkey[0] WHERE i.indrelid = $1::regclass AND "
                      "a.attname = $2",
                      {"\"" + std::string(table) + "\"", column}) != "0",
        true)
        << table << "." << column;
  }
}

}  // namespace
}  // namespace cubbyhold
