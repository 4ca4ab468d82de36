/*
 * Deletes things and places together with rows that hang on them, and puts trash records back, by
 * calling the repositories of the single tables in a fixed order. Every step runs on the caller's
 * transaction and nothing here commits, so after an error the caller has to roll back what was
 * already done. A deletion locks first, lets the trash keep the rows while they still exist, and
 * removes the thing's or place's own row last. File names are only collected and returned, because
 * the files must outlive a transaction that fails. Restoring calls itself for places a record
 * needs.
 */
#include "internal/repositories/cascade.h"

#include <utility>

namespace cubbyhold::repositories {

namespace asio = boost::asio;
using base::Result;

// Members are initialized in the order the class declares them, not in the order of this list.
// documents_ takes the pointer by move, so it has to stay declared after the other members built
// from db, or they would get an empty one.
CascadeRepository::CascadeRepository(std::shared_ptr<services::db::Pool> db, int64_t trash_days)
    : trash_(db, trash_days),
      places_(db),
      place_images_(db),
      place_things_(db),
      things_(db),
      thing_images_(db),
      thing_tags_(db),
      reminders_(db),
      quantities_(db),
      fields_(db),
      moves_(db),
      documents_(std::move(db)) {}

asio::awaitable<Result<models::Deletion>> CascadeRepository::DeleteThingRows(int64_t thing_id,
                                                                             std::string deleted_by,
                                                                             services::db::Tx* tx) {
  // The lock that moves take: a move under way ends first, one that comes later finds the thing
  // gone. A thing without a link has nothing to lock and is deleted all the same.
  if (auto locked = co_await place_things_.LockThing(thing_id, tx);
      !locked && !locked.error().IsNoRows()) {
    co_return locked.error();
  }
  models::Deletion deleted;
  // Has to come before the cascade, which deletes the rows the record is made from. With the trash
  // off trash_id stays empty and the deletion is final.
  if (trash_.Enabled()) {
    const std::vector<int64_t> things{thing_id};
    auto kept = co_await trash_.Keep("thing", thing_id, things, std::vector<int64_t>(),
                                     std::move(deleted_by), tx);
    if (!kept) co_return kept.error();
    deleted.trash_id = *kept;
  }
  auto files = co_await DeleteThingCascade(thing_id, tx);
  if (!files) co_return files.error();
  deleted.files = std::move(*files);
  co_return deleted;
}

// Expects the thing to be locked and, with the trash on, already kept: it takes no lock and writes
// no trash record itself, so that a place's deletion can call it for each thing under one record.
// The result lists the photographs' files first, then the documents'.
asio::awaitable<Result<std::vector<std::string>>> CascadeRepository::DeleteThingCascade(
    int64_t thing_id, services::db::Tx* tx) {
  if (auto r = co_await place_things_.DeleteThing(thing_id, tx); !r) co_return r.error();
  // Read on the transaction: with the thing locked, no photograph can be added meanwhile.
  auto images = co_await thing_images_.GetByThingID(thing_id, tx);
  if (!images) co_return images.error();
  std::vector<std::string> files;
  for (const auto& image : *images) {
    files.push_back(image.Image);
    if (auto r = co_await thing_images_.Delete(image.ID, tx); !r) co_return r.error();
  }
  auto documents = co_await documents_.GetByThingID(thing_id, tx);
  if (!documents) co_return documents.error();
  for (const auto& document : *documents) {
    files.push_back(document.File);
    if (auto r = co_await documents_.Delete(document.ID, tx); !r) co_return r.error();
  }
  if (auto r = co_await thing_tags_.DeleteByThingID(thing_id, tx); !r) co_return r.error();
  if (auto r = co_await reminders_.Remove(thing_id, std::nullopt, tx); !r) co_return r.error();
  if (auto r = co_await quantities_.Delete(thing_id, tx); !r) co_return r.error();
  if (auto r = co_await fields_.DeleteValues(models::FieldOwner::kThing, thing_id, tx); !r) {
    co_return r.error();
  }
  // Last, after the rows that refer to the thing by its id.
  if (auto r = co_await things_.Delete(thing_id, tx); !r) co_return r.error();
  co_return files;
}

asio::awaitable<Result<models::PlaceDeletion>> CascadeRepository::DeletePlaceRows(
    int64_t place_id, std::string deleted_by, services::db::Tx* tx) {
  using Outcome = models::PlaceDeletion::Outcome;
  // Locked, nothing new can come to refer to the place until the transaction ends, and what
  // is read below is what gets deleted.
  auto exists = co_await places_.LockRow(place_id, tx);
  if (!exists) co_return exists.error();
  // Missing and having children are answers, not errors, and both are given before anything is
  // written.
  if (!*exists) co_return models::PlaceDeletion{Outcome::kMissing, {}, {}};
  // Subtrees are deleted from the bottom up.
  auto children = co_await places_.GetNestedPlaces(place_id, tx);
  if (!children) co_return children.error();
  if (!children->empty()) co_return models::PlaceDeletion{Outcome::kHasChildren, {}, {}};

  // This one list goes to the trash and to the loop below, so the things kept are the things
  // deleted. Its locks stand in for the one DeleteThingRows takes.
  auto thing_ids = co_await place_things_.LockByPlaceID(place_id, tx);
  if (!thing_ids) co_return thing_ids.error();
  models::PlaceDeletion deleted;
  if (trash_.Enabled()) {
    const std::vector<int64_t> places{place_id};
    // One record keeps the place and its things, so a single trash_id brings them back together.
    auto kept =
        co_await trash_.Keep("place", place_id, *thing_ids, places, std::move(deleted_by), tx);
    if (!kept) co_return kept.error();
    deleted.trash_id = *kept;
  }
  auto images = co_await place_images_.GetByPlaceID(place_id, tx);
  if (!images) co_return images.error();
  for (const auto& image : *images) {
    deleted.files.push_back(image.Image);
    if (auto r = co_await place_images_.Delete(image.ID, tx); !r) co_return r.error();
  }
  auto documents = co_await documents_.GetByPlaceID(place_id, tx);
  if (!documents) co_return documents.error();
  for (const auto& document : *documents) {
    deleted.files.push_back(document.File);
    if (auto r = co_await documents_.Delete(document.ID, tx); !r) co_return r.error();
  }
  // Each thing adds its files to the place's own: a place with one photograph, one document and
  // two things of two photographs each returns 1 + 1 + 4 = 6 names.
  for (const int64_t thing_id : *thing_ids) {
    auto files = co_await DeleteThingCascade(thing_id, tx);
    if (!files) co_return files.error();
    deleted.files.insert(deleted.files.end(), files->begin(), files->end());
  }
  if (auto r = co_await fields_.DeleteValues(models::FieldOwner::kPlace, place_id, tx); !r) {
    co_return r.error();
  }
  if (auto r = co_await places_.Delete(place_id, tx); !r) co_return r.error();
  co_return deleted;
}

// Contents go one level up: deleting Kitchen in House / Kitchen / Pantry puts Pantry and the
// things of Kitchen into House, and parent_id names House. A top-level place has no parent to take
// them, so it is deleted only when it holds neither places nor things.
asio::awaitable<Result<models::PlaceKeepingDeletion>> CascadeRepository::DeletePlaceKeepingContents(
    int64_t place_id, std::string deleted_by, services::db::Tx* tx) {
  using Outcome = models::PlaceKeepingDeletion::Outcome;
  models::PlaceKeepingDeletion deleted;
  // Children change parent here, so this waits for place moves as they wait for each other,
  // before the place's row lock that those moves may need.
  if (auto r = co_await places_.LockMoves(tx); !r) co_return r.error();
  auto exists = co_await places_.LockRow(place_id, tx);
  if (!exists) co_return exists.error();
  if (!*exists) {
    deleted.outcome = Outcome::kMissing;
    co_return deleted;
  }
  auto parent = co_await moves_.ParentOf(place_id, tx);
  if (!parent) co_return parent.error();
  auto children = co_await places_.GetNestedPlaces(place_id, tx);
  if (!children) co_return children.error();
  auto thing_ids = co_await place_things_.LockByPlaceID(place_id, tx);
  if (!thing_ids) co_return thing_ids.error();
  // The first dereference opens the Result, the second the optional parent inside it. The refusal
  // in this branch comes before any write.
  if (!*parent) {
    if (!children->empty() || !thing_ids->empty()) {
      deleted.outcome = Outcome::kTopLevelWithContents;
      co_return deleted;
    }
  } else {
    deleted.parent_id = **parent;
    // The moves come before the trash record and the deletion, so by then nothing is left in the
    // place. They get copies of deleted_by, which is moved away only in the call to Keep.
    auto places = co_await moves_.MoveChildPlaces(place_id, **parent, deleted_by, tx);
    if (!places) co_return places.error();
    deleted.moved_places = *places;
    auto things = co_await moves_.MoveAllThings(place_id, **parent, deleted_by, tx);
    if (!things) co_return things.error();
    deleted.moved_things = *things;
  }
  if (trash_.Enabled()) {
    const std::vector<int64_t> places{place_id};
    // The list of things is empty because they live on in the parent; restoring this record brings
    // back the place without them.
    auto kept = co_await trash_.Keep("place", place_id, std::vector<int64_t>(), places,
                                     std::move(deleted_by), tx);
    if (!kept) co_return kept.error();
    deleted.trash_id = *kept;
  }
  auto images = co_await place_images_.GetByPlaceID(place_id, tx);
  if (!images) co_return images.error();
  for (const auto& image : *images) {
    deleted.files.push_back(image.Image);
    if (auto r = co_await place_images_.Delete(image.ID, tx); !r) co_return r.error();
  }
  if (auto r = co_await places_.Delete(place_id, tx); !r) co_return r.error();
  co_return deleted;
}

asio::awaitable<Result<models::TrashRestore>> CascadeRepository::RestoreRows(int64_t record,
                                                                             services::db::Tx* tx) {
  models::TrashRestore out;
  // A no-rows error from Restore, such as Lock finding no record, becomes the outcome kMissing;
  // other errors are passed on.
  if (auto r = co_await Restore(record, out, tx); !r) {
    if (!r.error().IsNoRows()) co_return r.error();
    out.outcome = models::TrashRestore::Outcome::kMissing;
  }
  co_return out;
}

// Success here means only that no step failed: a refusal is also returned as success, with its
// reason in out, so a caller has to look at out.outcome too. Records are appended as they are put
// back, holders first. For a thing whose Pantry and the House above it were trashed separately,
// out.records ends as House, Pantry, thing.
asio::awaitable<Result<void>> CascadeRepository::Restore(int64_t record, models::TrashRestore& out,
                                                         services::db::Tx* tx) {
  // Locked, a second restore or an emptying of the same record waits and then finds it gone.
  auto kept = co_await trash_.Lock(record, tx);
  if (!kept) co_return kept.error();
  auto missing = co_await trash_.MissingPlaces(record, tx);
  if (!missing) co_return missing.error();
  auto things = co_await trash_.MissingThings(record, tx);
  if (!things) co_return things.error();
  // Unlike a missing place, a missing thing is not looked for in the trash; the restore is
  // refused, naming the first one.
  if (!things->empty()) {
    out.outcome = models::TrashRestore::Outcome::kRefused;
    out.text = "restore: the thing " + std::to_string(things->front()) + " (\"" + kept->Title +
               "\") that the " + kept->Kind + " belonged to is gone";
    co_return Result<void>();
  }
  for (const int64_t place : *missing) {
    auto holder = co_await trash_.LockPlaceRecord(place, tx);
    if (!holder) co_return holder.error();
    // An empty optional means that no trash record keeps the place, so there is nothing to restore
    // it from.
    if (!*holder) {
      out.outcome = models::TrashRestore::Outcome::kRefused;
      out.text = "restore: the place " + std::to_string(place) + " that \"" + kept->Title +
                 "\" was in is gone";
      co_return Result<void>();
    }
    // The place goes back first, with what it needs in turn.
    if (auto r = co_await Restore(**holder, out, tx); !r) co_return r.error();
    // A refusal further up stops this record too. Places handled earlier may already be back and
    // listed in out.records, so a transaction that ends in kRefused must not be committed.
    if (out.outcome == models::TrashRestore::Outcome::kRefused) co_return Result<void>();
  }
  // The rows go back while the record still exists; Take then removes it and returns its waiting
  // files.
  if (auto r = co_await trash_.PutBack(record, tx); !r) co_return r.error();
  auto taken = co_await trash_.Take(record, tx);
  if (!taken) co_return taken.error();
  out.records.push_back(std::move(*taken));
  co_return Result<void>();
}

CascadeRepository InitCascadeRepository(std::shared_ptr<services::db::Pool> db,
                                        int64_t trash_days) {
  return CascadeRepository(std::move(db), trash_days);
}

}  // namespace cubbyhold::repositories
