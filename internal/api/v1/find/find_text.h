#pragma once

// The rules of the find route's query and how the matched part of a text is marked.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/find.h"

namespace cubbyhold::api::v1::find {

inline constexpr int64_t kDefaultLimit = 20;
inline constexpr int64_t kMaxLimit = 100;
inline constexpr size_t kMaxQueryCodePoints = 200;

struct FindQuery {
  std::string text;  // white space at either end removed
  int64_t limit = kDefaultLimit;
};

// Reads q and limit from the request target's query string ("+" and percent escapes decoded;
// other keys ignored). Each failure is a 400 with a sentence: q missing, given twice, empty
// after trimming, over 200 code points, not UTF-8 or holding a control character; limit given
// twice or not a decimal integer from 1 to 100; a malformed query string.
base::Result<FindQuery, http::HttpError> ParseFindQuery(std::string_view target);

// The code points of well-formed UTF-8, each as its own UTF-8.
std::vector<std::string> SplitCodePoints(std::string_view text);

// How each character folds (lower case, no accents), as the database says.
using Folding = std::unordered_map<std::string, std::string>;

// Whether the text has a space between two of its characters.
bool HasSeveralWords(std::string_view text);

// The text with every word (a run of characters between spaces) that folds like the word just
// before it removed, together with the spaces before it: "old old  old box" gives "old box". A
// text without such a repeat comes back as it is.
std::string CollapseRepeatedWords(std::string_view text, const Folding& folding);

// The text as the same keys give it on the other keyboard layout (ЙЦУКЕН and QWERTY, both
// cases: "lhtkm" gives "дрель", "вкшдд" gives "drill"); nullopt unless the text has letters of
// one of the two alphabets and none of the other.
std::optional<std::string> SwapLayout(std::string_view text);

// The reader's language from an Accept-Language value: Russian when the most preferred
// language is, English otherwise (and without the header).
models::FindLanguage LanguageOf(std::optional<std::string_view> accept_language);

// The matched part of a text, in code points of the text as stored: [start, end).
struct Mark {
  int64_t start = 0;
  int64_t end = 0;
};

// Where the folded query occurs in the folded text (the first occurrence that begins a word,
// else the first one); when it does not, the run of as many words as the query has that is
// most like it by trigrams (a typing mistake). A text without words gives [0, 0).
Mark MarkMatch(std::string_view text, std::string_view query, const Folding& folding);

}  // namespace cubbyhold::api::v1::find
