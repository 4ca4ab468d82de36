/*
 * Supplies the SQL for the images of things, while the shared ImageTable base runs it. The
 * constructor hands over the statements for the common operations; the methods here add the
 * insertion and two listings by passing their arguments to Insert and List.
 */
#include "internal/repositories/thing_image.h"

#include <string_view>
#include <utility>

namespace cubbyhold::repositories {

namespace db = services::db;
using base::Result;

namespace {

constexpr std::string_view kAdd = "INSERT INTO thing_image (thing_id,image) VALUES ($1,$2)";
constexpr std::string_view kGet =
    "SELECT id, image, thing_id, created_at FROM thing_image WHERE id = $1";
// Returns the same columns in the same order as the other reads, with one id as its only
// parameter, which lets List serve both this and the listing by place.
constexpr std::string_view kGetByThingID =
    "SELECT id, image, thing_id, created_at FROM thing_image WHERE thing_id = $1 ORDER BY "
    "created_at DESC";
// Walks the tree down from $1 (the place itself included) and joins the things kept in each
// place. UNION drops a place already reached, so a cycle of places ends the walk at once.
constexpr std::string_view kGetByPlaceID =
    "WITH RECURSIVE cte (id, parent_id) AS (SELECT id, parent_id FROM place WHERE id = $1 UNION "
    "SELECT p.id, p.parent_id FROM place p INNER JOIN cte ON p.parent_id = cte.id )SELECT "
    "ti.id, ti.image, ti.thing_id, ti.created_at FROM cte, place_thing pt, thing_image ti WHERE "
    "pt.place_id = cte.id AND pt.thing_id = ti.thing_id ORDER BY ti.created_at DESC";
constexpr std::string_view kDelete = "DELETE FROM thing_image WHERE id = $1";
constexpr std::string_view kAll =
    "SELECT id, image, thing_id, created_at FROM thing_image ORDER BY id";

}  // namespace

// The four statements are matched by position and share one type, so a swapped pair would still
// compile. The member pointer names ThingID as the owner field of these images.
ThingImageRepository::ThingImageRepository(std::shared_ptr<db::Pool> db)
    : ImageTable(std::move(db), {kAdd, kGet, kDelete, kAll}, &models::Image::ThingID) {}

ThingImageRepository InitThingImageRepository(std::shared_ptr<db::Pool> db) {
  return ThingImageRepository(std::move(db));
}

boost::asio::awaitable<Result<void>> ThingImageRepository::Add(models::AddThingImageRequest request,
                                                               db::Tx* tx) {
  // Not a coroutine itself: it hands back the awaitable that Insert returns, and the caller awaits
  // that.
  return Insert(request.ThingID, std::move(request.Image), tx);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ThingImageRepository::GetByThingID(
    int64_t thing_id, db::Tx* tx) {
  return List(kGetByThingID, thing_id, tx);
}

boost::asio::awaitable<Result<std::vector<models::Image>>> ThingImageRepository::GetByPlaceID(
    int64_t place_id) {
  // Takes no transaction, unlike the listing by thing. A place without things below it, or an
  // unknown one, matches no rows.
  return List(kGetByPlaceID, place_id);
}

}  // namespace cubbyhold::repositories
