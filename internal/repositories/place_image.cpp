/*
 * Supplies the SQL for photographs of places and leaves running it to the private base ImageTable.
 * The constructor hands over the insert, read, delete and list statements with the member pointer
 * to PlaceID, Add passes its request's fields to Insert, and GetByPlaceID runs its own
 * tree-walking query through List.
 */
#include "internal/repositories/place_image.h"

#include <string_view>
#include <utility>

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kAdd = "INSERT INTO place_image (place_id,image) VALUES ($1,$2)";
// The three reads here select the same four columns in the same order; change them together.
constexpr std::string_view kGet =
    "SELECT id, image, place_id, created_at FROM place_image WHERE id = $1";
// Walks the tree down from $1 (the place itself included). UNION drops a place already reached,
// so a cycle of places ends the walk at once.
constexpr std::string_view kGetByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "pi.id, pi.image, pi.place_id, pi.created_at FROM cte, place_image pi WHERE pi.place_id = "
    "cte.id ORDER BY pi.created_at DESC";
constexpr std::string_view kDelete = "DELETE FROM place_image WHERE id = $1";
constexpr std::string_view kAll =
    "SELECT id, image, place_id, created_at FROM place_image ORDER BY id";

}  // namespace

// The statements are matched by position and have one type, so a swapped pair would still compile.
PlaceImageRepository::PlaceImageRepository(std::shared_ptr<db::Pool> db)
    : ImageTable(std::move(db), {kAdd, kGet, kDelete, kAll}, &models::Image::PlaceID) {}

PlaceImageRepository InitPlaceImageRepository(std::shared_ptr<db::Pool> db) {
  return PlaceImageRepository(std::move(db));
}

boost::asio::awaitable<Result<void>> PlaceImageRepository::Add(models::AddPlaceImageRequest request,
                                                               db::Tx* tx) {
  return Insert(request.PlaceID, std::move(request.Image), tx);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> PlaceImageRepository::GetByPlaceID(
    int64_t place_id, db::Tx* tx) {
  return List(kGetByPlaceID, place_id, tx);
}

}  // namespace cubbyhold::repositories
