/*
 * Holds the text work around a find: checking the query string, choosing the language, retyping
 * the text on the other keyboard layout, dropping repeated words and locating the matched part of
 * a hit. The functions share no state and work on code points rather than bytes. Repeated words
 * and matches are compared through a Folding map the caller supplies, so it must cover the
 * characters of the texts passed in; a character absent from it stands for itself.
 */
#include "internal/api/v1/find/find_text.h"

#include <algorithm>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <cstdlib>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "internal/base/parse_int.h"
#include "internal/base/text.h"

namespace cubbyhold::api::v1::find {

namespace {

http::HttpError BadRequest(std::string text) { return http::HttpError{400, std::move(text)}; }

// The code point that starts at text[i] and its length in bytes; nullopt for anything that is
// not well-formed UTF-8.
std::optional<std::pair<char32_t, size_t>> DecodeAt(std::string_view text, size_t i) {
  // The length returned is what callers add to their index, so they step from one character start
  // to the next.
  const auto cp = base::FirstCodePoint(text.substr(i));
  if (!cp) return std::nullopt;
  return std::pair(cp->value, cp->length);
}

// Covers the control characters below the space, DELETE and the range up to 0x9F, so tabs and line
// breaks count as well.
bool IsControl(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// The number of code points, or nullopt when the text is not UTF-8 or holds a control character.
std::optional<size_t> CountPrintable(std::string_view text) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++count) {
    auto cp = DecodeAt(text, i);
    if (!cp || IsControl(cp->first)) return std::nullopt;
    i += cp->second;
  }
  return count;
}

char32_t CodePointOf(std::string_view utf8) {
  auto cp = DecodeAt(utf8, 0);
  return cp ? cp->first : 0;
}

// Letters and digits, roughly as the trigram matcher sees them: ASCII letters and digits, and
// any other character outside the common punctuation, symbol and space blocks.
bool IsWordChar(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  // The whole range up to 0xBF counts as punctuation; the multiplication and division signs are
  // singled out because they sit among letters.
  if (cp <= 0xBF || cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;
  if (cp >= 0x3000 && cp <= 0x303F) return false;
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
  return true;
}

using Chars = std::vector<std::string>;

// Runs of word characters, as [begin, end) indices into the characters.
std::vector<std::pair<size_t, size_t>> Words(const Chars& chars) {
  std::vector<std::pair<size_t, size_t>> words;
  for (size_t i = 0; i < chars.size();) {
    if (!IsWordChar(CodePointOf(chars[i]))) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < chars.size() && IsWordChar(CodePointOf(chars[j]))) ++j;
    words.emplace_back(i, j);
    i = j;
  }
  return words;
}

// The trigrams of some words, each padded by two spaces in front and one behind.
std::set<std::string> Trigrams(const Chars& chars,
                               const std::vector<std::pair<size_t, size_t>>& words) {
  // "ab" gives "  a", " ab" and "ab ". Being a set, it counts a trigram once however many words
  // contain it.
  std::set<std::string> out;
  for (const auto& [begin, end] : words) {
    Chars padded = {" ", " "};
    padded.insert(padded.end(), chars.begin() + static_cast<std::ptrdiff_t>(begin),
                  chars.begin() + static_cast<std::ptrdiff_t>(end));
    padded.emplace_back(" ");
    for (size_t i = 0; i + 3 <= padded.size(); ++i)
      out.insert(padded[i] + padded[i + 1] + padded[i + 2]);
  }
  return out;
}

// Shared trigrams over all distinct ones, from 0 to 1. "ab" and "ac" share only "  a" out of five,
// which gives 0.2; two empty sets give 0 instead of dividing by zero.
double Similarity(const std::set<std::string>& a, const std::set<std::string>& b) {
  size_t shared = 0;
  for (const auto& t : a) shared += b.count(t);
  const size_t all = a.size() + b.size() - shared;
  return all == 0 ? 0 : static_cast<double>(shared) / static_cast<double>(all);
}

// The keys of the two layouts, each position the same key (shifted keys in the second half).
constexpr std::u32string_view kQwerty =
    U"qwertyuiop[]asdfghjkl;'zxcvbnm,.`QWERTYUIOP{}ASDFGHJKL:\"ZXCVBNM<>~";
constexpr std::u32string_view kJcuken =
    U"йцукенгшщзхъфывапролджэячсмитьбюёЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
// SwapLayout uses an index found in one string to read the other, so unequal lengths could read
// past the end.
static_assert(kQwerty.size() == kJcuken.size());

bool IsLatinLetter(char32_t cp) { return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z'); }
bool IsCyrillicLetter(char32_t cp) {
  // The two letters Ё and ё lie outside the contiguous range and need their own tests.
  return (cp >= 0x410 && cp <= 0x44F) || cp == 0x401 || cp == 0x451;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::optional<std::string> SwapLayout(std::string_view text) {
  std::vector<char32_t> cps;
  bool latin = false;
  bool cyrillic = false;
  for (size_t i = 0; i < text.size();) {
    auto cp = DecodeAt(text, i);
    if (!cp) return std::nullopt;
    latin = latin || IsLatinLetter(cp->first);
    cyrillic = cyrillic || IsCyrillicLetter(cp->first);
    cps.push_back(cp->first);
    i += cp->second;
  }
  // Equal flags mean either both alphabets or neither, and in both cases there is no single layout
  // to swap from.
  if (latin == cyrillic) return std::nullopt;
  const std::u32string_view from = latin ? kQwerty : kJcuken;
  const std::u32string_view to = latin ? kJcuken : kQwerty;
  std::string out;
  for (char32_t cp : cps) {
    const size_t at = from.find(cp);
    // Characters on neither layout, such as digits and spaces, pass through unchanged: "ghbdtn 5"
    // becomes "привет 5".
    AppendUtf8(out, at == std::u32string_view::npos ? cp : to[at]);
  }
  return out;
}

models::FindLanguage LanguageOf(std::optional<std::string_view> accept_language) {
  if (!accept_language) return models::FindLanguage::kEnglish;
  // The range with the highest weight; the first of equal ones.
  std::string_view best;
  // Starts below any valid weight so that the first tag is taken even at q=0; the test for best_q
  // > 0 then rejects it.
  double best_q = -1;
  std::string_view rest = *accept_language;
  while (!rest.empty()) {
    const size_t comma = std::min(rest.find(','), rest.size());
    std::string_view item = rest.substr(0, comma);
    // Without a comma, `comma` is already rest.size(), and the cap keeps the removal within the
    // view so that the loop ends.
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    const size_t semi = std::min(item.find(';'), item.size());
    const std::string_view tag = base::TrimSpace(item.substr(0, semi));
    double q = 1;
    if (semi < item.size()) {
      std::string_view params = base::TrimSpace(item.substr(semi + 1));
      if (params.starts_with("q=") || params.starts_with("Q=")) {
        q = std::strtod(std::string(params.substr(2)).c_str(), nullptr);
      }
    }
    // The strict comparison keeps the earlier of equal weights. "en;q=0.8, ru" picks "ru", whose
    // missing weight counts as 1.
    if (!tag.empty() && q > best_q) best = tag, best_q = q;
  }
  // The character after "ru" must end the primary tag, so "ru-RU" matches but a longer tag such as
  // "run" does not.
  const bool russian = best_q > 0 && base::IStartsWith(best, "ru") &&
                       (best.size() == 2 || best[2] == '-' || best[2] == '_');
  return russian ? models::FindLanguage::kRussian : models::FindLanguage::kEnglish;
}

base::Result<FindQuery, http::HttpError> ParseFindQuery(std::string_view target) {
  const size_t question = target.find('?');
  const std::string_view query =
      question == std::string_view::npos ? std::string_view{} : target.substr(question + 1);
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  std::optional<std::string> q;
  std::optional<std::string> limit;
  // `at` ends at query.size() + 1 after the last pair. A trailing "&" leaves one empty pair, whose
  // empty name is ignored.
  for (size_t at = 0; at <= query.size() && !query.empty();) {
    size_t amp = query.find('&', at);
    if (amp == std::string_view::npos) amp = query.size();
    const std::string_view pair = query.substr(at, amp - at);
    at = amp + 1;
    const size_t eq = pair.find('=');
    // Decoding follows the split, so an escaped "&" or "=" stays part of its value: "q=a%26b"
    // searches for "a&b".
    auto key = boost::urls::make_pct_string_view(pair.substr(0, eq));
    auto value = boost::urls::make_pct_string_view(
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    // Checked before the name is looked at, so a bad escape in an unrelated parameter also refuses
    // the request.
    if (!key || !value) return BadRequest("the query string is malformed");
    const std::string name = key->decode(opts);
    if (name != "q" && name != "limit") continue;
    auto& slot = name == "q" ? q : limit;
    if (slot) return BadRequest(name + " may be given once");
    slot = value->decode(opts);
  }

  if (!q) return BadRequest("q is required");
  // Counted before trimming, so surrounding spaces use up part of the limit.
  const auto length = CountPrintable(*q);
  if (!length) return BadRequest("q must be UTF-8 text without control characters");
  if (*length > kMaxQueryCodePoints) return BadRequest("q must be at most 200 characters");
  FindQuery out;
  out.text = std::string(base::TrimSpace(*q));
  if (out.text.empty()) return BadRequest("q must not be empty");
  if (limit) {
    auto n = base::ParseDecimalInt(*limit);
    if (!n || *n < 1 || *n > kMaxLimit) return BadRequest("limit must be an integer from 1 to 100");
    out.limit = *n;
  }
  return out;
}

std::vector<std::string> SplitCodePoints(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    auto cp = DecodeAt(text, i);
    // A malformed byte becomes an element of its own, so joining the elements gives back the input
    // exactly.
    const size_t n = cp ? cp->second : 1;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

bool HasSeveralWords(std::string_view text) {
  // Expects trimmed text, as ParseFindQuery leaves it; a leading space before one word would also
  // give true.
  const size_t space = text.find(' ');
  return space != std::string_view::npos &&
         text.find_first_not_of(' ', space) != std::string_view::npos;
}

std::string CollapseRepeatedWords(std::string_view text, const Folding& folding) {
  auto fold = [&](std::string_view word) {
    std::string out;
    for (const auto& c : SplitCodePoints(word)) {
      auto it = folding.find(c);
      out += it == folding.end() ? c : it->second;
    }
    return out;
  };
  std::string out;
  std::string previous;  // the last word kept, folded
  bool any = false;
  for (size_t at = 0; at < text.size();) {
    const size_t begin = std::min(text.find_first_not_of(' ', at), text.size());
    const size_t end = std::min(text.find(' ', begin), text.size());
    const std::string_view spaces = text.substr(at, begin - at);
    const std::string_view word = text.substr(begin, end - begin);
    at = end;
    if (word.empty()) {
      out += spaces;
      continue;
    }
    std::string folded = fold(word);
    // The spaces before the dropped word go with it. If "R" folds to "r", "red Red box red"
    // becomes "red box red": only neighbours are compared, and the first spelling stays.
    if (any && folded == previous) continue;
    out += spaces;
    out += word;
    previous = std::move(folded);
    any = true;
  }
  return out;
}

// Tries an exact folded match at a word start, then one inside a word, then the run of words most
// similar by trigrams. The result is a half-open range of code point indices into the stored text.
Mark MarkMatch(std::string_view text, std::string_view query, const Folding& folding) {
  // The folded text, each folded character remembering the stored one it came from.
  Chars folded;
  std::vector<int64_t> owner;
  const Chars stored = SplitCodePoints(text);
  for (size_t i = 0; i < stored.size(); ++i) {
    auto it = folding.find(stored[i]);
    // Folding can lengthen the text: if "ß" folds to "ss", both letters record the same stored
    // index.
    for (auto& c : SplitCodePoints(it == folding.end() ? stored[i] : it->second)) {
      folded.push_back(std::move(c));
      owner.push_back(static_cast<int64_t>(i));
    }
  }
  Chars wanted;
  for (const auto& c : SplitCodePoints(query)) {
    auto it = folding.find(c);
    for (auto& f : SplitCodePoints(it == folding.end() ? c : it->second)) wanted.push_back(f);
  }
  while (!wanted.empty() && wanted.back() == " ") wanted.pop_back();
  while (!wanted.empty() && wanted.front() == " ") wanted.erase(wanted.begin());
  // From here on a match has at least one character, which `span` needs to read owner[end - 1].
  if (wanted.empty() || folded.empty()) return {};

  // A stored character that folds to nothing (a combining accent) stays with the one before.
  std::vector<bool> vanishes(stored.size());
  for (size_t i = 0; i < stored.size(); ++i) {
    auto it = folding.find(stored[i]);
    vanishes[i] = it != folding.end() && it->second.empty();
  }
  auto span = [&](size_t begin, size_t end) {
    int64_t last = owner[end - 1] + 1;
    // For a stored "e", a combining accent and "x", matching "e" would end at 1; the vanishing
    // accent moves the end to 2.
    while (last < static_cast<int64_t>(stored.size()) && vanishes[static_cast<size_t>(last)])
      ++last;
    return Mark{owner[begin], last};
  };

  std::optional<size_t> first;
  // Written as a sum because subtracting the sizes would wrap around when the query is longer than
  // the text.
  for (size_t j = 0; j + wanted.size() <= folded.size(); ++j) {
    if (!std::equal(wanted.begin(), wanted.end(), folded.begin() + static_cast<std::ptrdiff_t>(j)))
      continue;
    // A word start wins over an earlier inner match: "car" in "scar car" is noted at 1 but
    // returned as 5 to 8.
    if (j == 0 || !IsWordChar(CodePointOf(folded[j - 1]))) return span(j, j + wanted.size());
    if (!first) first = j;
  }
  if (first) return span(*first, *first + wanted.size());

  const auto words = Words(folded);
  if (words.empty()) return {};
  const auto wanted_words = Words(wanted);
  const auto wanted_trigrams = Trigrams(wanted, wanted_words);
  // Compares runs as long as the query in words, but at least one word and no more than the text
  // has.
  const size_t k = std::min(words.size(), std::max<size_t>(1, wanted_words.size()));
  double best = -1;
  size_t best_at = 0;
  for (size_t w = 0; w + k <= words.size(); ++w) {
    std::vector<std::pair<size_t, size_t>> run(words.begin() + static_cast<std::ptrdiff_t>(w),
                                               words.begin() + static_cast<std::ptrdiff_t>(w + k));
    const double s = Similarity(wanted_trigrams, Trigrams(folded, run));
    // Starting from -1, the first run is chosen even at similarity 0, so text with words gets a
    // mark; ties keep the earliest run.
    if (s > best) best = s, best_at = w;
  }
  // Runs from the first word's start to the last word's end, including whatever separates them.
  return span(words[best_at].first, words[best_at + k - 1].second);
}

}  // namespace cubbyhold::api::v1::find
