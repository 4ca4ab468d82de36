#pragma once

#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/mappers/row_time.h"
#include "internal/models/find.h"
#include "internal/services/db/db.h"

namespace cubbyhold::mappers {

// Large list answers written from the rows as the database sent them, with no record per row:
// the same text as the answers built from records (ToPlaceTreeResponse, ToThingsExtResponse),
// byte for byte, ties in title included, since each list is sorted from the same order with the
// same comparison. An error is the one reading the rows into records would report.

// The tree from the rows of "SELECT id, parent_id, title, created_at, updated_at FROM place".
base::Result<std::string> PlaceTreeText(const services::db::Rows& places, RowTimes& times);

// The things of a subtree, in their rows' order, each with its tags: things has the columns id,
// title, description, created_at, updated_at, place_id; links id, title, style, created_at,
// updated_at, thing_id.
base::Result<std::string> ThingsWithTagsText(const services::db::Rows& things,
                                             const services::db::Rows& links, RowTimes& times);

// The reminders that have fallen due, in their rows' order, from the rows of
// thing_id, notification_date, created_at, updated_at, thing title, place id, place title; a
// thing without its place fails the list, as its record cannot be read.
base::Result<std::string> DueThingsText(const services::db::Rows& due, RowTimes& times);

// The reminders due before a date, in their rows' order, from the rows of
// repositories::ReminderRepository::UpcomingRows; dates as RFC 3339.
base::Result<std::string> UpcomingText(const services::db::Rows& due, RowTimes& times);

// Where a page of a longer list lies in it.
struct PageOf {
  int64_t total = 0;
  int64_t limit = 0;
  int64_t offset = 0;
};

// One page of a tag's things from the rows of repositories::BrowseRepository::TagThingRows,
// each with the path down to its place from places (which holds every place above them).
base::Result<std::string> TagThingsText(const services::db::Rows& things,
                                        const std::vector<models::FindPlace>& places, PageOf page,
                                        RowTimes& times);

}  // namespace cubbyhold::mappers
