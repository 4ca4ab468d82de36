#include "internal/repositories/user.h"

#include <string_view>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using models::Result;

namespace {

constexpr std::string_view kGet =
    "SELECT id, username, password, created_at, updated_at FROM \"user\" WHERE username = $1";
constexpr std::string_view kAdd =
    "INSERT INTO \"user\" (username,password) VALUES ($1,$2) RETURNING id";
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

boost::asio::awaitable<Result<models::User>> UserRepository::Get(std::string username) {
  db::Params params{db::P(std::move(username))};
  auto rows = co_await db_->Query(kGet, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return models::NoRowsError();
  models::User u;
  auto id = rows->Int64(0, 0);
  if (!id) co_return id.error();
  u.ID = *id;
  auto name = rows->String(0, 1);
  if (!name) co_return name.error();
  u.Username = std::move(*name);
  auto password = rows->String(0, 2);
  if (!password) co_return password.error();
  u.Password = std::move(*password);
  auto created = rows->Time(0, 3);
  if (!created) co_return created.error();
  u.CreatedAt = *created;
  auto updated = rows->Time(0, 4);
  if (!updated) co_return updated.error();
  u.UpdatedAt = *updated;
  co_return u;
}

boost::asio::awaitable<Result<int64_t>> UserRepository::Add(std::string username,
                                                            std::string password_hash) {
  db::Params params{db::P(std::move(username)), db::P(std::move(password_hash))};
  auto rows = co_await db_->Query(kAdd, std::move(params));
  if (!rows) co_return rows.error();
  if (rows->Size() == 0) co_return models::NoRowsError();
  co_return rows->Int64(0, 0);
}

boost::asio::awaitable<Result<void>> UserRepository::Update(models::UpdateUserRequest request) {
  // updated_at comes first; the optional assignments follow in field order.
  std::string_view sql = kTouch;
  db::Params params{db::P(kNow)};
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
  params.push_back(db::P(request.ID));
  auto rows = co_await db_->Query(sql, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
