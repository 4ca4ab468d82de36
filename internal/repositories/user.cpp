/*
 * Looks up, adds, counts and updates the rows of the "user" table, one SQL constant per query. The
 * table name is quoted throughout because user is a reserved word in PostgreSQL. Both lookups
 * share one reader, which turns an empty result into the no-rows error.
 */
#include "internal/repositories/user.h"

#include <string_view>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kGet =
    "SELECT id, username, password, created_at, updated_at, name_set_at FROM \"user\" WHERE "
    "username = $1";
// If the name was set at second 100.4, a token issued at 100 finds nothing, since 100.4 <= 100 is
// false, while one issued at 101 finds the user.
constexpr std::string_view kGetNamedSince =
    "SELECT id, username, password, created_at, updated_at, name_set_at FROM \"user\" WHERE "
    "username = $1 AND name_set_at <= to_timestamp($2)";
constexpr std::string_view kAdd =
    "INSERT INTO \"user\" (username,password) VALUES ($1,$2) RETURNING id";
constexpr std::string_view kCount = "SELECT count(*) FROM \"user\"";
// In all four updates the time is $1 and the id is the last parameter; Update relies on this.
constexpr std::string_view kTouch = "UPDATE \"user\" SET updated_at = $1 WHERE id = $2";
constexpr std::string_view kUpdateName =
    "UPDATE \"user\" SET updated_at = $1, username = $2 WHERE id = $3";
constexpr std::string_view kUpdatePassword =
    "UPDATE \"user\" SET updated_at = $1, password = $2 WHERE id = $3";
constexpr std::string_view kUpdateBoth =
    "UPDATE \"user\" SET updated_at = $1, username = $2, password = $3 WHERE id = $4";

}  // namespace

UserRepository InitUserRepository(std::shared_ptr<db::Pool> db) {
  return UserRepository(std::move(db));
}

namespace {

// The one row of a user read, in the column order id, username, password, created_at,
// updated_at, name_set_at.
Result<models::User> ReadUser(const db::Rows& rows) {
  // Keeps an unknown user apart from a failed query, and guards the read of row 0.
  if (rows.Size() == 0) return base::NoRowsError();
  models::User u;
  if (auto read =
          ReadRow(rows, 0, u.ID, u.Username, u.Password, u.CreatedAt, u.UpdatedAt, u.NameSetAt);
      !read) {
    return read.error();
  }
  return u;
}

}  // namespace

boost::asio::awaitable<Result<models::User>> UserRepository::Get(std::string username) {
  db::Params params{db::P(std::move(username))};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadUser(*rows);
}

// The no-rows error covers both an unknown name and a name set after issued_at; the caller cannot
// tell them apart.
boost::asio::awaitable<Result<models::User>> UserRepository::GetNamedSince(std::string username,
                                                                           int64_t issued_at) {
  db::Params params{db::P(std::move(username)), db::P(issued_at)};
  auto rows = co_await db_->Query(kGetNamedSince, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadUser(*rows);
}

// Stores password_hash as given, so hashing is up to the caller.
boost::asio::awaitable<Result<int64_t>> UserRepository::Add(std::string username,
                                                            std::string password_hash) {
  db::Params params{db::P(std::move(username)), db::P(std::move(password_hash))};
  auto rows = co_await db_->Query(kAdd, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<int64_t>> UserRepository::Count() {
  auto rows = co_await db_->Query(kCount);
  if (!rows) co_return rows.error();
  // Needs no size check: count(*) gives one row even for an empty table, with the value 0.
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<void>> UserRepository::Update(models::UpdateUserRequest request) {
  // updated_at comes first; the optional assignments follow in field order.
  std::string_view sql = kTouch;
  db::Params params{db::P(kNow)};
  // Tested first, since the branch for the name alone would also match and drop the password.
  if (request.Username && request.Password) {
    sql = kUpdateBoth;
    params.push_back(db::P(std::move(*request.Username)));
    params.push_back(db::P(std::move(*request.Password)));
  } else if (request.Username) {
    sql = kUpdateName;
    params.push_back(db::P(std::move(*request.Username)));
  } else if (request.Password) {
    sql = kUpdatePassword;
    params.push_back(db::P(std::move(*request.Password)));
  }
  // Comes last to land on the id's number: $2 with no optional value, $3 with one, $4 with both.
  params.push_back(db::P(request.ID));
  // An id that matches no row is not an error here; the update just changes nothing.
  auto rows = co_await db_->Query(sql, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
