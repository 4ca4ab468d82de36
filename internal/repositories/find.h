#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/find.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Finding things, places and tags by their folded words (lower case, accents removed, by the
// database's find_fold), over the generated *_folded columns and their trigram indexes.
class FindRepository {
 public:
  explicit FindRepository(std::shared_ptr<services::db::Pool> db);

  // At most limit hits for the text, best first: every title and description that contains
  // the folded text (from three characters on; a word that begins with it below that), and,
  // when those are fewer than limit, the titles with a word that resembles it (typing
  // mistakes). A hit appears once, with its best match; ties go to things, then places, then
  // tags, then the lower id.
  boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> Find(std::string text,
                                                                          int64_t limit);
  // The places with these identifiers and all their ancestors, in no order.
  boost::asio::awaitable<base::Result<std::vector<models::FindPlace>>> Places(
      std::vector<int64_t> ids);
  // The folded form of each character (one code point's UTF-8 each), in the same order. The
  // answers are remembered: a character always folds the same way.
  boost::asio::awaitable<base::Result<std::vector<std::string>>> Fold(
      std::vector<std::string> characters);

 private:
  struct FoldCache;
  boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> Containing(
      const std::string& text, int64_t limit);
  boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> Resembling(
      const std::string& text, int64_t limit);

  std::shared_ptr<services::db::Pool> db_;
  std::shared_ptr<FoldCache> folds_;
};

FindRepository InitFindRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
