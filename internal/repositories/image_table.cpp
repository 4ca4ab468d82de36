/*
 * Runs the statements given at construction against one photograph table and turns the rows into
 * image records. Reads pass through ReadImage, which uses the member pointer owner_ to put the
 * owner's id into the right field, so the same code serves both tables. Query errors are handed
 * back unchanged, and a single lookup that finds nothing becomes NoRowsError.
 */
#include "internal/repositories/image_table.h"

#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

Result<models::Image> ImageTable::ReadImage(const db::Rows& rows, int r) const {
  models::Image image;
  // Columns are read by position, so each get, all or list statement must select id, image, owner
  // id and created_at in that order.
  if (auto read = ReadRow(rows, r, image.ID, image.Image, image.*owner_, image.CreatedAt); !read)
    return read.error();
  return image;
}

Result<std::vector<models::Image>> ImageTable::ReadImages(const db::Rows& rows) const {
  std::vector<models::Image> out;
  out.reserve(rows.Size());
  for (int r = 0; r < rows.Size(); ++r) {
    auto image = ReadImage(rows, r);
    // The first unreadable row ends the reading and its error replaces the whole list.
    if (!image) return image.error();
    out.push_back(std::move(*image));
  }
  return out;
}

boost::asio::awaitable<Result<db::Tx>> ImageTable::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

boost::asio::awaitable<Result<void>> ImageTable::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

boost::asio::awaitable<Result<void>> ImageTable::Insert(int64_t owner_id, std::string image,
                                                        db::Tx* tx) {
  db::Params params{db::P(owner_id), db::P(std::move(image))};
  auto rows = co_await db_->Query(tx, statements_.add, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

boost::asio::awaitable<Result<models::Image>> ImageTable::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(statements_.get, std::move(params));
  if (!rows) co_return rows.error();
  // The query succeeds even when no row has this id, so absence has to be told apart here, before
  // row 0 is read.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return ReadImage(*rows, 0);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ImageTable::List(
    std::string_view statement, int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, statement, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadImages(*rows);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ImageTable::GetAll() {
  auto rows = co_await db_->Query(statements_.all);
  if (!rows) co_return rows.error();
  co_return ReadImages(*rows);
}

boost::asio::awaitable<Result<void>> ImageTable::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  // The number of deleted rows is not looked at: removing an id that has no row also succeeds.
  auto rows = co_await db_->Query(tx, statements_.remove, std::move(params));
  if (!rows) co_return rows.error();
  co_return Result<void>{};
}

}  // namespace cubbyhold::repositories
