/*
 * Stores and reads document rows, with one path for the reads: Get, GetByThingID, GetByPlaceID and
 * GetAll hand their SELECT to List, which runs it and lets ReadDocuments turn the rows into
 * models. Those SELECTs share one column list, and ReadDocuments relies on its order. Add and
 * Delete run their own statements; to make several writes stand or fall together, a caller takes a
 * Tx from BeginTx, passes it to each and ends with CommitTx.
 */
#include "internal/repositories/document.h"

#include <string_view>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace asio = boost::asio;
namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kAdd =
    "INSERT INTO document (thing_id, place_id, title, file, content_type, size, preview, "
    "preview_problem) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING id";
constexpr std::string_view kGet =
    "SELECT id, thing_id, place_id, title, file, content_type, size, preview, preview_problem, "
    "created_at "
    "FROM document WHERE id = $1";
constexpr std::string_view kGetByThingID =
    "SELECT id, thing_id, place_id, title, file, content_type, size, preview, preview_problem, "
    "created_at "
    "FROM document WHERE thing_id = $1 ORDER BY id";
constexpr std::string_view kGetByPlaceID =
    "SELECT id, thing_id, place_id, title, file, content_type, size, preview, preview_problem, "
    "created_at "
    "FROM document WHERE place_id = $1 ORDER BY id";
constexpr std::string_view kDelete = "DELETE FROM document WHERE id = $1 RETURNING file";
constexpr std::string_view kAll =
    "SELECT id, thing_id, place_id, title, file, content_type, size, preview, preview_problem, "
    "created_at "
    "FROM document ORDER BY id";

// Columns 0 to 6 go through ReadRow, 7 and 8 are read by hand because ReadColumn has no overload
// for a bool or an optional string, and 9 follows alone. One column that can't be read fails the
// whole list.
Result<std::vector<models::Document>> ReadDocuments(const db::Rows& rows) {
  std::vector<models::Document> out;
  for (int r = 0; r < rows.Size(); ++r) {
    models::Document d;
    if (auto read =
            ReadRow(rows, r, d.ID, d.ThingID, d.PlaceID, d.Title, d.File, d.ContentType, d.Size);
        !read) {
      return read.error();
    }
    // PostgreSQL writes a boolean as t or f in text form.
    d.Preview = rows.Text(r, 7) == "t";
    // A NULL leaves the problem unset, which keeps it distinct from an empty text.
    if (!rows.IsNull(r, 8)) d.PreviewProblem = std::string(rows.Text(r, 8));
    if (auto read = ReadColumn(rows, r, 9, d.CreatedAt); !read) return read.error();
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace

// The qualified name reaches the free function; plain BeginTx would find this member instead.
asio::awaitable<Result<db::Tx>> DocumentRepository::BeginTx(db::IsolationLevel level) {
  co_return co_await repositories::BeginTx(*db_, level);
}

asio::awaitable<Result<void>> DocumentRepository::CommitTx(db::Tx* tx) {
  co_return co_await repositories::CommitTx(*db_, tx);
}

asio::awaitable<Result<int64_t>> DocumentRepository::Add(models::AddDocumentRequest request,
                                                         db::Tx* tx) {
  // The order follows $1 to $8 in kAdd. PostgreSQL parses the words true and false as a boolean,
  // and an absent problem is bound as a default Param instead of a text.
  db::Params params{
      db::P(request.ThingID),
      db::P(request.PlaceID),
      db::P(std::move(request.Title)),
      db::P(std::move(request.File)),
      db::P(std::move(request.ContentType)),
      db::P(request.Size),
      db::P(request.Preview ? "true" : "false"),
      request.PreviewProblem ? db::P(std::move(*request.PreviewProblem)) : db::Param()};
  auto rows = co_await db_->Query(tx, kAdd, std::move(params));
  if (!rows) co_return rows.error();
  int64_t id = 0;
  if (auto read = ReadRow(*rows, 0, id); !read) co_return read.error();
  co_return id;
}

asio::awaitable<Result<models::Document>> DocumentRepository::Get(int64_t id) {
  db::Params params{db::P(id)};
  auto documents = co_await List(kGet, std::move(params), nullptr);
  if (!documents) co_return documents.error();
  // List answers an unknown id with an empty vector, which becomes an error only here.
  if (documents->empty()) co_return base::NoRowsError();
  co_return std::move(documents->front());
}

asio::awaitable<Result<std::vector<models::Document>>> DocumentRepository::GetByThingID(
    int64_t thing_id, db::Tx* tx) {
  db::Params params{db::P(thing_id)};
  co_return co_await List(kGetByThingID, std::move(params), tx);
}

asio::awaitable<Result<std::vector<models::Document>>> DocumentRepository::GetByPlaceID(
    int64_t place_id, db::Tx* tx) {
  db::Params params{db::P(place_id)};
  co_return co_await List(kGetByPlaceID, std::move(params), tx);
}

asio::awaitable<Result<std::string>> DocumentRepository::Delete(int64_t id, db::Tx* tx) {
  db::Params params{db::P(id)};
  auto rows = co_await db_->Query(tx, kDelete, std::move(params));
  if (!rows) co_return rows.error();
  // The returned file name doubles as proof that a row was deleted.
  if (rows->Size() == 0) co_return base::NoRowsError();
  co_return std::string(rows->Text(0, 0));
}

asio::awaitable<Result<std::vector<models::Document>>> DocumentRepository::GetAll() {
  co_return co_await List(kAll, {}, nullptr);
}

asio::awaitable<Result<std::vector<models::Document>>> DocumentRepository::List(
    std::string_view sql, db::Params params, db::Tx* tx) {
  auto rows = co_await db_->Query(tx, sql, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadDocuments(*rows);
}

}  // namespace cubbyhold::repositories
