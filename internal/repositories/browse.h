#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/browse.h"
#include "internal/models/find.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The read-only views for browsing the inventory: the things carrying a tag, and how many
// things each tag and each place holds. Each answer comes from one statement.
class BrowseRepository {
 public:
  explicit BrowseRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // At most limit of the tag's things from offset on, in the given order (titles in the
  // reader's language); the page's places are left for the caller.
  boost::asio::awaitable<base::Result<std::vector<models::ListedThing>>> TagThings(
      int64_t tag_id, models::ThingOrder order, models::FindLanguage language, int64_t limit,
      int64_t offset);
  // The same page as rows: id, title, description, created_at, updated_at, place_id, first
  // photograph (or NULL), reminder date (or NULL).
  boost::asio::awaitable<base::Result<services::db::Rows>> TagThingRows(
      int64_t tag_id, models::ThingOrder order, models::FindLanguage language, int64_t limit,
      int64_t offset);
  // How many things carry the tag.
  boost::asio::awaitable<base::Result<int64_t>> TagThingCount(int64_t tag_id);
  // Every tag with its number of things, by title as the tag list sorts them.
  boost::asio::awaitable<base::Result<std::vector<models::TagCount>>> TagCounts();
  // Every place with the things in it and below it, by id. A cycle of places counts each
  // place of it once.
  boost::asio::awaitable<base::Result<std::vector<models::PlaceCount>>> PlaceCounts();

 private:
  std::shared_ptr<services::db::Pool> db_;
};

}  // namespace cubbyhold::repositories
