#include "internal/repositories/find.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

// Every word of the words table that may match a word of the text or of its other-layout form
// (form 1): those that begin with it (by the primary key's byte order), hold it (from three
// letters on, by trigrams) or lie within twice the allowed typing mistakes by Levenshtein's
// count (a swap of two letters counts two there), of a length near enough. The service keeps
// what TypingDistance allows. A query word without any such word comes back with NULL.
constexpr std::string_view kFindCandidates =
    "WITH asked AS (SELECT f.form, w.word, 1 + (length(w.word) >= 8)::int AS k "
    "FROM (VALUES (0, $1::text), (1, $2::text)) AS f(form, text) "
    "CROSS JOIN LATERAL unnest(find_words(find_fold(f.text))) AS w(word)) "
    "SELECT a.form, a.word, c.word, c.titles + c.descriptions FROM asked a LEFT JOIN LATERAL ("
    "SELECT w.word, w.titles, w.descriptions FROM find_word w "
    "WHERE w.word >= a.word AND w.word < a.word || chr(1114111) "
    "UNION SELECT w.word, w.titles, w.descriptions FROM find_word w "
    "WHERE length(a.word) >= 3 AND w.word LIKE '%' || a.word || '%' "
    "UNION SELECT w.word, w.titles, w.descriptions FROM find_word w "
    "WHERE length(a.word) >= 4 AND length(w.word) BETWEEN length(a.word) - a.k "
    "AND length(a.word) + a.k AND levenshtein_less_equal(a.word, w.word, 2 * a.k) <= 2 * a.k"
    ") c ON true ORDER BY 1, 2, 3";

// The rows of one strength, in the answer's order: first (when $5) the titles that are the
// whole query, then the titles, descriptions and field texts holding the strength's words ($3, and
// for a query of several words one of each group's, find_groups, after a cheap cut by the next
// rarest group's words, $8) but none of a better strength's ($7, find_groups). Each branch is cut
// at the limit and the branches run in order until the limit is reached, so the descriptions of a
// common word are never read when its titles fill the answer. The folded query is a subquery,
// folded once rather than for every row. The holder and the photograph are read for the chosen few
// only.
constexpr std::string_view kFindStrength =
    "WITH hits AS (("
    "SELECT 1 AS kind, t.id, t.title, 1 AS field, t.title AS text, 0 AS branch FROM thing t "
    "WHERE $5 AND t.title_folded = (SELECT find_fold($4)) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $6) UNION ALL ("
    "SELECT 2, p.id, p.title, 1, p.title, 1 FROM place p "
    "WHERE $5 AND p.title_folded = (SELECT find_fold($4)) "
    "ORDER BY p.title COLLATE \"en-x-icu\", p.id LIMIT $6) UNION ALL ("
    "SELECT 3, g.id, g.title, 1, g.title, 2 FROM tag g "
    "WHERE $5 AND g.title_folded = (SELECT find_fold($4)) "
    "ORDER BY g.title COLLATE \"en-x-icu\", g.id LIMIT $6) UNION ALL ("
    "SELECT 1, t.id, t.title, 1, t.title, 3 FROM thing t "
    "WHERE t.title_words && $3 AND NOT t.title_words && $7 "
    "AND ($8::text[] IS NULL OR t.title_words && $8) "
    "AND find_groups(t.title_words, $1, $2) "
    "AND NOT ($5 AND t.title_folded = (SELECT find_fold($4))) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $6) UNION ALL ("
    "SELECT 2, p.id, p.title, 1, p.title, 4 FROM place p "
    "WHERE p.title_words && $3 AND NOT p.title_words && $7 "
    "AND ($8::text[] IS NULL OR p.title_words && $8) "
    "AND find_groups(p.title_words, $1, $2) "
    "AND NOT ($5 AND p.title_folded = (SELECT find_fold($4))) "
    "ORDER BY p.title COLLATE \"en-x-icu\", p.id LIMIT $6) UNION ALL ("
    "SELECT 3, g.id, g.title, 1, g.title, 5 FROM tag g "
    "WHERE g.title_words && $3 AND NOT g.title_words && $7 "
    "AND ($8::text[] IS NULL OR g.title_words && $8) "
    "AND find_groups(g.title_words, $1, $2) "
    "AND NOT ($5 AND g.title_folded = (SELECT find_fold($4))) "
    "ORDER BY g.title COLLATE \"en-x-icu\", g.id LIMIT $6) UNION ALL ("
    "SELECT 1, t.id, t.title, 2, t.description, 6 FROM thing t "
    "WHERE t.description_words && $3 AND NOT t.description_words && $7 "
    "AND ($8::text[] IS NULL OR t.description_words && $8) "
    "AND find_groups(t.description_words, $1, $2) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $6) UNION ALL ("
    "SELECT 1, t.id, t.title, 3, v.value #>> '{}', 7 FROM thing_field_value v "
    "JOIN thing t ON t.id = v.thing_id "
    "WHERE v.text_words && $3 AND NOT v.text_words && $7 "
    "AND ($8::text[] IS NULL OR v.text_words && $8) "
    "AND find_groups(v.text_words, $1, $2) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $6) LIMIT $6) "
    "SELECT kind, id, title, field, text, branch, "
    "CASE kind WHEN 1 THEN (SELECT l.place_id FROM place_thing l WHERE l.thing_id = hits.id) "
    "WHEN 2 THEN (SELECT p.parent_id FROM place p WHERE p.id = hits.id) END, "
    "CASE kind WHEN 1 THEN (SELECT i.image FROM thing_image i WHERE i.thing_id = hits.id "
    "ORDER BY i.id LIMIT 1) END "
    "FROM hits ORDER BY branch, title COLLATE \"en-x-icu\", id";

// Titles, descriptions and field texts that contain the folded text as it is, punctuation included
// (from three characters on; a word that begins with it below that), in the same order of branches.
constexpr std::string_view kFindPhrase =
    "WITH hits AS (("
    "SELECT 1 AS kind, t.id, t.title, 1 AS field, t.title AS text, 3 AS branch FROM thing t "
    "WHERE t.title_folded LIKE ANY (find_patterns($1)) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $2) UNION ALL ("
    "SELECT 2, p.id, p.title, 1, p.title, 4 FROM place p "
    "WHERE p.title_folded LIKE ANY (find_patterns($1)) "
    "ORDER BY p.title COLLATE \"en-x-icu\", p.id LIMIT $2) UNION ALL ("
    "SELECT 3, g.id, g.title, 1, g.title, 5 FROM tag g "
    "WHERE g.title_folded LIKE ANY (find_patterns($1)) "
    "ORDER BY g.title COLLATE \"en-x-icu\", g.id LIMIT $2) UNION ALL ("
    "SELECT 1, t.id, t.title, 2, t.description, 6 FROM thing t "
    "WHERE t.description_folded LIKE ANY (find_patterns($1)) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $2) UNION ALL ("
    "SELECT 1, t.id, t.title, 3, v.value #>> '{}', 7 FROM thing_field_value v "
    "JOIN thing t ON t.id = v.thing_id WHERE v.text_folded LIKE ANY (find_patterns($1)) "
    "ORDER BY t.title COLLATE \"en-x-icu\", t.id LIMIT $2) LIMIT $2) "
    "SELECT kind, id, title, field, text, branch, "
    "CASE kind WHEN 1 THEN (SELECT l.place_id FROM place_thing l WHERE l.thing_id = hits.id) "
    "WHEN 2 THEN (SELECT p.parent_id FROM place p WHERE p.id = hits.id) END, "
    "CASE kind WHEN 1 THEN (SELECT i.image FROM thing_image i WHERE i.thing_id = hits.id "
    "ORDER BY i.id LIMIT 1) END "
    "FROM hits ORDER BY branch, title COLLATE \"en-x-icu\", id";

// Words close to the query's words when nothing was found: within one edit of a three-letter
// word, two of four to seven letters, three of longer ones; the closest first, then the most
// used.
constexpr std::string_view kFindSuggestions =
    "SELECT w.word FROM find_word w CROSS JOIN (SELECT a.word, CASE WHEN length(a.word) >= 8 "
    "THEN 3 WHEN length(a.word) >= 4 THEN 2 ELSE 1 END AS d "
    "FROM unnest($1::text[]) AS a(word) WHERE length(a.word) >= 3) AS a "
    "WHERE w.word <> a.word AND length(w.word) BETWEEN length(a.word) - a.d "
    "AND length(a.word) + a.d AND levenshtein_less_equal(a.word, w.word, a.d) <= a.d "
    "GROUP BY w.word, w.titles, w.descriptions "
    "ORDER BY min(levenshtein_less_equal(a.word, w.word, a.d)), w.titles + w.descriptions DESC, "
    "w.word LIMIT 3";

// UNION, not UNION ALL: shared ancestors are read once.
constexpr std::string_view kPlacesUpwards =
    "WITH RECURSIVE up AS (SELECT id, parent_id, title FROM place WHERE id = ANY ($1::bigint[]) "
    "UNION SELECT p.id, p.parent_id, p.title FROM place p JOIN up ON p.id = up.parent_id) "
    "SELECT id, parent_id, title FROM up";

constexpr std::string_view kFold =
    "SELECT find_fold(c) FROM string_to_table($1, NULL) WITH ORDINALITY AS s(c, n) ORDER BY n";

// Enough for every character a household writes; beyond it, characters are folded again.
constexpr size_t kMaxRememberedFolds = 1 << 16;

base::Result<models::FindKind> ToKind(int64_t number) {
  switch (number) {
    case 1:
      return models::FindKind::kThing;
    case 2:
      return models::FindKind::kPlace;
    case 3:
      return models::FindKind::kTag;
  }
  return base::MakeError("find: unknown kind " + std::to_string(number));
}

// Rows of kind, id, title, field, text, branch, holder, image; a branch below 3 is a whole
// title, the others are at `level`.
base::Result<std::vector<models::FindHit>> ReadHits(const db::Rows& rows, models::FindLevel level) {
  std::vector<models::FindHit> hits;
  hits.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    models::FindHit hit;
    int64_t kind = 0;
    int64_t field = 0;
    int64_t branch = 0;
    if (auto read = ReadRow(rows, r, kind, hit.ID, hit.Title, field, hit.Text, branch); !read) {
      return read.error();
    }
    auto known = ToKind(kind);
    if (!known) return known.error();
    hit.Kind = *known;
    hit.Field = field == 3 ? "field" : field == 2 ? "description" : "title";
    hit.Level = branch < 3 ? models::FindLevel::kWhole : level;
    // Ten points a level, five for a title over a description or a field's text, one a kind.
    hit.Score = 120.0 - 10.0 * static_cast<int>(hit.Level) - (field >= 2 ? 5.0 : 0.0) -
                static_cast<double>(kind - 1);
    if (auto holder = rows.OptionalInt64(r, 6); holder) {
      hit.HolderID = *holder;
    } else {
      return holder.error();
    }
    if (!rows.IsNull(r, 7)) hit.Image = std::string(rows.Text(r, 7));
    hits.push_back(std::move(hit));
  }
  return hits;
}

// The statement ordering titles in the reader's language.
std::string InLanguage(std::string_view statement, models::FindLanguage language) {
  std::string out(statement);
  if (language == models::FindLanguage::kEnglish) return out;
  constexpr std::string_view kFrom = "\"en-x-icu\"";
  for (size_t at = out.find(kFrom); at != std::string::npos; at = out.find(kFrom, at)) {
    out.replace(at, kFrom.size(), "\"ru-x-icu\"");
  }
  return out;
}

const std::string& Statement(std::string_view english, models::FindLanguage language) {
  static const std::string strength_en(kFindStrength);
  static const std::string strength_ru = InLanguage(kFindStrength, models::FindLanguage::kRussian);
  static const std::string phrase_en(kFindPhrase);
  static const std::string phrase_ru = InLanguage(kFindPhrase, models::FindLanguage::kRussian);
  const bool ru = language == models::FindLanguage::kRussian;
  if (english == kFindStrength) return ru ? strength_ru : strength_en;
  return ru ? phrase_ru : phrase_en;
}

std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (size_t k = 1; k < n && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

// A PostgreSQL array literal of the words (each quoted).
std::string ArrayOf(const std::vector<std::string>& words) {
  std::string out = "{";
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ',';
    out += '"';
    for (char c : words[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

// A two-dimensional array literal, one row per group (none empty), short rows padded with NULL.
std::string GroupsOf(const std::vector<std::vector<std::string>>& groups) {
  size_t width = 0;
  for (const auto& g : groups) width = std::max(width, g.size());
  std::string out = "{";
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += ',';
    std::string row = ArrayOf(groups[i]);
    row.pop_back();
    for (size_t k = groups[i].size(); k < width; ++k) row += ",NULL";
    out += row + "}";
  }
  return out + "}";
}

// One query word and the words of the table that match it, with their strengths (1 to 5).
struct Group {
  std::string asked;
  std::vector<std::pair<std::string, int>> words;
  int64_t uses = 0;  // titles and descriptions holding any of them
  std::vector<std::string> AtMost(int strength) const {
    std::vector<std::string> out;
    for (const auto& [w, s] : words) {
      if (s <= strength) out.push_back(w);
    }
    return out;
  }
};

// Whether the text holds a character that is neither a letter, a digit nor a space, as the
// words table splits: then the text as it is is looked for too.
bool HasPunctuation(std::string_view text) {
  for (char32_t cp : CodePoints(text)) {
    if (cp == ' ') continue;
    const bool ascii_word = cp < 0x80 && ((cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') ||
                                          (cp >= 'A' && cp <= 'Z'));
    if (cp < 0x80 && !ascii_word) return true;
    if ((cp >= 0x80 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7) return true;
    if ((cp >= 0x2000 && cp <= 0x2BFF) || (cp >= 0x3000 && cp <= 0x303F)) return true;
    if ((cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF0F)) return true;
  }
  return false;
}

}  // namespace

struct FindRepository::FoldCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> folded;
};

FindRepository::FindRepository(std::shared_ptr<db::Pool> db)
    : db_(std::move(db)), folds_(std::make_shared<FoldCache>()) {}

boost::asio::awaitable<base::Result<models::FindAnswer>> FindRepository::Find(
    std::string text, std::optional<std::string> swapped, int64_t limit,
    models::FindLanguage language) {
  models::FindAnswer answer;
  db::Params asked{db::P(text), swapped ? db::P(*swapped) : db::Param(std::nullopt)};
  auto rows = co_await db_->Query(kFindCandidates, std::move(asked));
  if (!rows) co_return rows.error();
  // The groups of each form: the text's words, and those of its other-layout form.
  std::vector<Group> forms[2];
  for (int r = 0; r < rows->Size(); ++r) {
    const int form = rows->Text(r, 0) == "1" ? 1 : 0;
    const std::string_view word = rows->Text(r, 1);
    auto& groups = forms[form];
    if (groups.empty() || groups.back().asked != word) groups.push_back({std::string(word), {}, 0});
    if (rows->IsNull(r, 2)) continue;
    const std::string_view candidate = rows->Text(r, 2);
    if (auto strength = WordStrength(word, candidate)) {
      groups.back().words.emplace_back(candidate, *strength);
      int64_t uses = 0;
      std::from_chars(rows->Text(r, 3).data(), rows->Text(r, 3).data() + rows->Text(r, 3).size(),
                      uses);
      groups.back().uses += uses;
    }
  }

  std::set<std::pair<models::FindKind, int64_t>> seen;
  auto take = [&](std::vector<models::FindHit> hits) {
    for (auto& h : hits) {
      if (static_cast<int64_t>(answer.Hits.size()) >= limit) break;
      if (seen.emplace(h.Kind, h.ID).second) answer.Hits.push_back(std::move(h));
    }
  };
  auto full = [&] { return static_cast<int64_t>(answer.Hits.size()) >= limit; };
  // Each statement asks for the whole limit: besides the rest of it, the hits already taken may
  // come again (from the other form, or the text as it is).

  // One strength (1 to 5) of one form.
  auto strength = [&](const std::vector<Group>& groups, int s,
                      models::FindLevel level) -> boost::asio::awaitable<base::Result<void>> {
    bool reaches = false;
    for (const auto& g : groups) {
      if (g.AtMost(s).empty()) co_return base::Result<void>{};
      for (const auto& [w, ws] : g.words) reaches = reaches || ws == s;
    }
    if (!reaches) co_return base::Result<void>{};
    db::Param need = std::nullopt;
    db::Param better = std::nullopt;
    db::Param also = std::nullopt;
    std::vector<std::string> any;
    std::vector<std::string> better_words;
    if (groups.size() == 1) {
      any = groups[0].AtMost(s);
      better_words = groups[0].AtMost(s - 1);
    } else {
      std::vector<std::vector<std::string>> at, below;
      bool all_below = true;
      const Group* rarest = &groups[0];
      for (const auto& g : groups) {
        at.push_back(g.AtMost(s));
        below.push_back(g.AtMost(s - 1));
        all_below = all_below && !below.back().empty();
        if (g.uses < rarest->uses) rarest = &g;
      }
      need = GroupsOf(at);
      better = all_below ? GroupsOf(below) : "{}";
      any = rarest->AtMost(s);
      const Group* next = nullptr;
      for (const auto& g : groups) {
        if (&g != rarest && (next == nullptr || g.uses < next->uses)) next = &g;
      }
      also = ArrayOf(next->AtMost(s));
    }
    db::Params params{need,
                      better,
                      db::P(ArrayOf(any)),
                      db::P(text),
                      db::P(level == models::FindLevel::kExact ? "true" : "false"),
                      db::P(limit),
                      db::P(ArrayOf(better_words)),
                      also};
    auto found = co_await db_->Query(Statement(kFindStrength, language), std::move(params));
    if (!found) co_return found.error();
    auto hits = ReadHits(*found, level);
    if (!hits) co_return hits.error();
    take(std::move(*hits));
    co_return base::Result<void>{};
  };

  constexpr models::FindLevel kTyped[] = {
      models::FindLevel::kExact, models::FindLevel::kPrefix, models::FindLevel::kContained,
      models::FindLevel::kOneTypo, models::FindLevel::kTwoTypos};
  constexpr models::FindLevel kSwapped[] = {
      models::FindLevel::kSwappedExact, models::FindLevel::kSwappedPrefix,
      models::FindLevel::kSwappedContained, models::FindLevel::kSwappedOneTypo,
      models::FindLevel::kSwappedTwoTypos};
  const bool phrase = HasPunctuation(text);
  for (int s = 1; s <= 5 && !full(); ++s) {
    if (!forms[0].empty()) {
      if (auto r = co_await strength(forms[0], s, kTyped[s - 1]); !r) co_return r.error();
    }
    if (s == 3 && phrase && !full()) {
      db::Params params{db::P(text), db::P(limit)};
      auto found = co_await db_->Query(Statement(kFindPhrase, language), std::move(params));
      if (!found) co_return found.error();
      auto hits = ReadHits(*found, models::FindLevel::kPhrase);
      if (!hits) co_return hits.error();
      take(std::move(*hits));
    }
  }
  for (int s = 1; s <= 5 && !full() && !forms[1].empty(); ++s) {
    if (auto r = co_await strength(forms[1], s, kSwapped[s - 1]); !r) co_return r.error();
  }

  if (answer.Hits.empty()) {
    std::vector<std::string> words;
    for (const auto& form : forms) {
      for (const auto& g : form) words.push_back(g.asked);
    }
    if (!words.empty()) {
      db::Params params{db::P(ArrayOf(words))};
      auto close = co_await db_->Query(kFindSuggestions, std::move(params));
      if (!close) co_return close.error();
      for (int r = 0; r < close->Size(); ++r) answer.DidYouMean.emplace_back(close->Text(r, 0));
    }
  }
  co_return answer;
}

boost::asio::awaitable<base::Result<std::vector<models::FindPlace>>> FindRepository::Places(
    std::vector<int64_t> ids) {
  if (ids.empty()) co_return std::vector<models::FindPlace>{};
  std::string array = "{";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) array += ',';
    array += std::to_string(ids[i]);
  }
  array += '}';
  db::Params params{db::P(std::move(array))};
  auto rows = co_await db_->Query(kPlacesUpwards, std::move(params));
  if (!rows) co_return rows.error();
  std::vector<models::FindPlace> places;
  places.reserve(static_cast<size_t>(rows->Size()));
  for (int r = 0; r < rows->Size(); ++r) {
    models::FindPlace p;
    if (auto read = ReadRow(*rows, r, p.ID, p.ParentID, p.Title); !read) co_return read.error();
    places.push_back(std::move(p));
  }
  co_return places;
}

boost::asio::awaitable<base::Result<std::vector<std::string>>> FindRepository::Fold(
    std::vector<std::string> characters) {
  std::vector<std::string> out(characters.size());
  std::string missing;  // each character once, in the order first met
  std::vector<std::string> asked;
  {
    std::lock_guard lock(folds_->mutex);
    std::set<std::string_view> seen;
    for (size_t i = 0; i < characters.size(); ++i) {
      if (auto it = folds_->folded.find(characters[i]); it != folds_->folded.end()) {
        out[i] = it->second;
      } else if (seen.insert(characters[i]).second) {
        missing += characters[i];
        asked.push_back(characters[i]);
      }
    }
  }
  if (!asked.empty()) {
    db::Params params{db::P(std::move(missing))};
    auto rows = co_await db_->Query(kFold, std::move(params));
    if (!rows) co_return rows.error();
    if (rows->Size() != static_cast<int>(asked.size())) {
      co_return base::MakeError("find: the database split the characters differently");
    }
    std::unordered_map<std::string_view, std::string_view> answers;
    for (int r = 0; r < rows->Size(); ++r) answers.emplace(asked[r], rows->Text(r, 0));
    for (size_t i = 0; i < characters.size(); ++i) {
      if (auto it = answers.find(characters[i]); it != answers.end()) out[i] = it->second;
    }
    std::lock_guard lock(folds_->mutex);
    for (const auto& [character, folded] : answers) {
      if (folds_->folded.size() >= kMaxRememberedFolds) break;
      folds_->folded.emplace(character, folded);
    }
  }
  co_return out;
}

int TypingDistance(std::string_view a, std::string_view b) {
  const std::u32string x = CodePoints(a);
  const std::u32string y = CodePoints(b);
  const size_t n = x.size();
  const size_t m = y.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
  for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

std::optional<int> WordStrength(std::string_view asked, std::string_view word) {
  if (asked == word) return 1;
  if (word.starts_with(asked)) return 2;
  const size_t letters = CodePoints(asked).size();
  if (letters >= 3 && word.find(asked) != std::string_view::npos) return 3;
  if (letters < 4) return std::nullopt;
  const int distance = TypingDistance(asked, word);
  if (distance == 1) return 4;
  if (distance == 2 && letters >= 8) return 5;
  return std::nullopt;
}

FindRepository InitFindRepository(std::shared_ptr<db::Pool> db) {
  return FindRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
