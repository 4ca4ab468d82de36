#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/browse.h"
#include "internal/models/records.h"
#include "internal/models/trash.h"
#include "internal/repositories/document.h"
#include "internal/repositories/field.h"
#include "internal/repositories/move.h"
#include "internal/repositories/place.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/place_thing.h"
#include "internal/repositories/quantity.h"
#include "internal/repositories/reminder.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_image.h"
#include "internal/repositories/thing_tag.h"
#include "internal/repositories/trash.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The deletion cascade: every row that hangs from a thing or a place goes before the row it
// depends on, on the caller's transaction, and the photograph files those rows named are
// returned for removal once the transaction has committed. The database is never asked to
// cascade anything; a table added below things or places is deleted here, once.
//
// With the trash on, a deletion first keeps every row it is about to delete in a trash record
// (who deletes, and when), on the same transaction; the caller then moves the files into the
// record's trash directory instead of removing them. RestoreRows puts such a record back.
class CascadeRepository {
 public:
  CascadeRepository(std::shared_ptr<services::db::Pool> db, int64_t trash_days);

  // The thing's place link (locked first, as moves lock it), its photographs, documents, tag
  // links and reminder (its date and details), then the thing itself; tags stay. The file names
  // of the photographs and then the documents, in order, and the trash record.
  boost::asio::awaitable<base::Result<models::Deletion>> DeleteThingRows(int64_t thing_id,
                                                                         std::string deleted_by,
                                                                         services::db::Tx* tx);

  // The place with its photographs, its documents and every thing kept in it, after locking the
  // place and those things. A missing place, or one with places of its own, deletes nothing.
  // The place's files come first, then each thing's in the order of the things.
  boost::asio::awaitable<base::Result<models::PlaceDeletion>> DeletePlaceRows(
      int64_t place_id, std::string deleted_by, services::db::Tx* tx);

  // The place with its own photographs, after moving its child places and its things to its
  // parent (each move in the history of what moved, as made by deleted_by). Place moves are held
  // off first, then the place and its things are locked as DeletePlaceRows locks them. A missing
  // place deletes nothing; so does a top-level place that holds anything, which would leave its
  // contents nowhere.
  boost::asio::awaitable<base::Result<models::PlaceKeepingDeletion>> DeletePlaceKeepingContents(
      int64_t place_id, std::string deleted_by, services::db::Tx* tx);

  // Puts the trash record's rows back with their ids and removes the record. A place the rows
  // need (a parent, the place of a thing) that is gone is restored with it when a trash record
  // keeps it, and refuses the restore otherwise (kRefused, naming it); a missing record is
  // kMissing. A row whose id was taken again fails with the database's unique violation.
  boost::asio::awaitable<base::Result<models::TrashRestore>> RestoreRows(int64_t record,
                                                                         services::db::Tx* tx);

 private:
  boost::asio::awaitable<base::Result<std::vector<std::string>>> DeleteThingCascade(
      int64_t thing_id, services::db::Tx* tx);
  boost::asio::awaitable<base::Result<void>> Restore(int64_t record, models::TrashRestore& out,
                                                     services::db::Tx* tx);

  TrashRepository trash_;
  PlaceRepository places_;
  PlaceImageRepository place_images_;
  PlaceThingRepository place_things_;
  ThingRepository things_;
  ThingImageRepository thing_images_;
  ThingTagRepository thing_tags_;
  ReminderRepository reminders_;
  QuantityRepository quantities_;
  FieldRepository fields_;
  MoveRepository moves_;
  DocumentRepository documents_;
};

CascadeRepository InitCascadeRepository(std::shared_ptr<services::db::Pool> db, int64_t trash_days);

}  // namespace cubbyhold::repositories
