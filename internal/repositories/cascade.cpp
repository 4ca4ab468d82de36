#include "internal/repositories/cascade.h"

#include <utility>

namespace cubbyhold::repositories {

namespace asio = boost::asio;
using base::Result;

CascadeRepository::CascadeRepository(std::shared_ptr<services::db::Pool> db)
    : places_(db),
      place_images_(db),
      place_things_(db),
      things_(db),
      thing_images_(db),
      thing_tags_(db),
      reminders_(std::move(db)) {}

asio::awaitable<Result<std::vector<std::string>>> CascadeRepository::DeleteThingRows(
    int64_t thing_id, services::db::Tx* tx) {
  // The lock that moves take: a move under way ends first, one that comes later finds the thing
  // gone. A thing without a link has nothing to lock and is deleted all the same.
  if (auto locked = co_await place_things_.LockThing(thing_id, tx);
      !locked && !locked.error().IsNoRows()) {
    co_return locked.error();
  }
  if (auto r = co_await place_things_.DeleteThing(thing_id, tx); !r) co_return r.error();
  // Read on the transaction: with the thing locked, no photograph can be added meanwhile.
  auto images = co_await thing_images_.GetByThingID(thing_id, tx);
  if (!images) co_return images.error();
  std::vector<std::string> files;
  for (const auto& image : *images) {
    files.push_back(image.Image);
    if (auto r = co_await thing_images_.Delete(image.ID, tx); !r) co_return r.error();
  }
  if (auto r = co_await thing_tags_.DeleteByThingID(thing_id, tx); !r) co_return r.error();
  if (auto r = co_await reminders_.Remove(thing_id, std::nullopt, tx); !r) co_return r.error();
  if (auto r = co_await things_.Delete(thing_id, tx); !r) co_return r.error();
  co_return files;
}

asio::awaitable<Result<models::PlaceDeletion>> CascadeRepository::DeletePlaceRows(
    int64_t place_id, services::db::Tx* tx) {
  using Outcome = models::PlaceDeletion::Outcome;
  // Locked, nothing new can come to refer to the place until the transaction ends, and what
  // is read below is what gets deleted.
  auto exists = co_await places_.LockRow(place_id, tx);
  if (!exists) co_return exists.error();
  if (!*exists) co_return models::PlaceDeletion{Outcome::kMissing, {}};
  // Subtrees are deleted from the bottom up.
  auto children = co_await places_.GetNestedPlaces(place_id, tx);
  if (!children) co_return children.error();
  if (!children->empty()) co_return models::PlaceDeletion{Outcome::kHasChildren, {}};

  models::PlaceDeletion deleted;
  auto images = co_await place_images_.GetByPlaceID(place_id, tx);
  if (!images) co_return images.error();
  for (const auto& image : *images) {
    deleted.files.push_back(image.Image);
    if (auto r = co_await place_images_.Delete(image.ID, tx); !r) co_return r.error();
  }
  auto thing_ids = co_await place_things_.LockByPlaceID(place_id, tx);
  if (!thing_ids) co_return thing_ids.error();
  for (const int64_t thing_id : *thing_ids) {
    auto files = co_await DeleteThingRows(thing_id, tx);
    if (!files) co_return files.error();
    deleted.files.insert(deleted.files.end(), files->begin(), files->end());
  }
  if (auto r = co_await places_.Delete(place_id, tx); !r) co_return r.error();
  co_return deleted;
}

CascadeRepository InitCascadeRepository(std::shared_ptr<services::db::Pool> db) {
  return CascadeRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
