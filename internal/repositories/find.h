#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/find.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Typing mistakes between two words: the fewest substitutions, insertions, deletions and swaps
// of two adjacent letters that turn one into the other (code points of UTF-8; optimal string
// alignment: no letter is edited twice).
int TypingDistance(std::string_view a, std::string_view b);

// How strongly a word of the words table matches a folded query word: 1 the same, 2 begins
// with it, 3 holds it (query words of three letters or more), 4 one typing mistake (four
// letters or more), 5 two (eight or more); nullopt for no match.
std::optional<int> WordStrength(std::string_view asked, std::string_view word);

// Finding things, places and tags by their folded words (lower case, accents removed, by the
// database's find_fold): each query word is looked up in the words table (find_word) first,
// then the titles and descriptions holding the matched words are fetched by their word arrays.
class FindRepository {
 public:
  explicit FindRepository(std::shared_ptr<services::db::Pool> db);

  // At most limit hits for the text, best first (the order is models::FindLevel's, then
  // title before description, things before places before tags, then the title in the
  // reader's language and the id). `swapped` is the text as typed on the other keyboard
  // layout, tried below every match of the text itself. When nothing is found, up to three
  // words of the words table close to the query's words.
  boost::asio::awaitable<base::Result<models::FindAnswer>> Find(std::string text,
                                                                std::optional<std::string> swapped,
                                                                int64_t limit,
                                                                models::FindLanguage language);
  // The places with these identifiers and all their ancestors, in no order.
  boost::asio::awaitable<base::Result<std::vector<models::FindPlace>>> Places(
      std::vector<int64_t> ids);
  // The folded form of each character (one code point's UTF-8 each), in the same order. The
  // answers are remembered: a character always folds the same way.
  boost::asio::awaitable<base::Result<std::vector<std::string>>> Fold(
      std::vector<std::string> characters);

 private:
  struct FoldCache;
  std::shared_ptr<services::db::Pool> db_;
  std::shared_ptr<FoldCache> folds_;
};

FindRepository InitFindRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
