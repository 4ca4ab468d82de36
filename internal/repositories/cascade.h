#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/repositories/place.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/place_thing.h"
#include "internal/repositories/reminder.h"
#include "internal/repositories/thing.h"
#include "internal/repositories/thing_image.h"
#include "internal/repositories/thing_tag.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The deletion cascade: every row that hangs from a thing or a place goes before the row it
// depends on, on the caller's transaction, and the photograph files those rows named are
// returned for removal once the transaction has committed. The database is never asked to
// cascade anything; a table added below things or places is deleted here, once.
class CascadeRepository {
 public:
  explicit CascadeRepository(std::shared_ptr<services::db::Pool> db);

  // The thing's place link (locked first, as moves lock it), its photographs, tag links and
  // reminder (its date and details), then the thing itself; tags stay. The photographs' file names,
  // in order.
  boost::asio::awaitable<base::Result<std::vector<std::string>>> DeleteThingRows(
      int64_t thing_id, services::db::Tx* tx);

  // The place with its photographs and every thing kept in it, after locking the place and
  // those things. A missing place, or one with places of its own, deletes nothing. The place's
  // files come first, then each thing's in the order of the things.
  boost::asio::awaitable<base::Result<models::PlaceDeletion>> DeletePlaceRows(int64_t place_id,
                                                                              services::db::Tx* tx);

 private:
  PlaceRepository places_;
  PlaceImageRepository place_images_;
  PlaceThingRepository place_things_;
  ThingRepository things_;
  ThingImageRepository thing_images_;
  ThingTagRepository thing_tags_;
  ReminderRepository reminders_;
};

CascadeRepository InitCascadeRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
