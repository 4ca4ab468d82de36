#include "internal/repositories/find.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "internal/repositories/common.h"

namespace cubbyhold::repositories {

namespace db = services::db;

namespace {

// Every title and description containing the folded text. A contained text scores
// 1, plus 1 when it is the whole text, plus 0.5 when it begins a word, plus half the share of
// the text it covers; times 1 for a thing's title, 0.9 for a place's or tag's, 0.7 for a
// thing's description. So an exact thing title (3) ranks above an exact tag or place title
// (2.7). A thing whose title matches is not looked up again by its description. The holder
// and the photograph are read for the chosen few only.
constexpr std::string_view kFindContaining =
    "WITH matched AS ("
    "SELECT 1 AS kind, t.id, t.title, 1 AS field, t.title AS text, t.title_folded AS folded, "
    "1.0::float8 AS weight FROM thing t WHERE t.title_folded LIKE ANY (find_patterns($1)) "
    "UNION ALL "
    "SELECT 1, t.id, t.title, 2, t.description, t.description_folded, 0.7 FROM thing t "
    "WHERE t.description_folded LIKE ANY (find_patterns($1)) "
    "AND NOT t.title_folded LIKE ANY (find_patterns($1)) "
    "UNION ALL "
    "SELECT 2, p.id, p.title, 1, p.title, p.title_folded, 0.9 FROM place p "
    "WHERE p.title_folded LIKE ANY (find_patterns($1)) "
    "UNION ALL "
    "SELECT 3, g.id, g.title, 1, g.title, g.title_folded, 0.9 FROM tag g "
    "WHERE g.title_folded LIKE ANY (find_patterns($1))"
    "), top AS ("
    "SELECT kind, id, title, field, text, weight * (1 + (folded = find_fold($1))::int "
    "+ 0.5::float8 * (strpos(' ' || folded, ' ' || find_fold($1)) > 0)::int "
    "+ 0.5::float8 * length(find_fold($1)) / length(folded)) AS score "
    "FROM matched ORDER BY score DESC, kind, id LIMIT $2"
    ") SELECT kind, id, title, field, text, round(score::numeric, 4), "
    "CASE kind WHEN 1 THEN (SELECT l.place_id FROM place_thing l WHERE l.thing_id = top.id) "
    "WHEN 2 THEN (SELECT p.parent_id FROM place p WHERE p.id = top.id) END, "
    "CASE kind WHEN 1 THEN (SELECT i.image FROM thing_image i WHERE i.thing_id = top.id "
    "ORDER BY i.id LIMIT 1) END "
    "FROM top ORDER BY score DESC, kind, id";

// Titles with a word like the folded text: word similarity for the pick, the mean of word
// and strict word similarity (whole words, so "lamp" beats "large" for "lapm") for the
// order, times the title weights above. Descriptions are left out: at this threshold nearly
// every description has some word that shares two trigrams with a short text.
constexpr std::string_view kFindResembling =
    "WITH matched AS ("
    "SELECT 1 AS kind, t.id, t.title, t.title_folded AS folded, 1.0::float8 AS weight "
    "FROM thing t WHERE find_fold($1) <% t.title_folded "
    "UNION ALL "
    "SELECT 2, p.id, p.title, p.title_folded, 0.9 FROM place p WHERE find_fold($1) <% "
    "p.title_folded "
    "UNION ALL "
    "SELECT 3, g.id, g.title, g.title_folded, 0.9 FROM tag g WHERE find_fold($1) <% g.title_folded"
    "), top AS ("
    "SELECT kind, id, title, weight * (word_similarity(find_fold($1), folded) "
    "+ strict_word_similarity(find_fold($1), folded)) / 2 AS score "
    "FROM matched ORDER BY score DESC, kind, id LIMIT $2"
    ") SELECT kind, id, title, 1, title, round(score::numeric, 4), "
    "CASE kind WHEN 1 THEN (SELECT l.place_id FROM place_thing l WHERE l.thing_id = top.id) "
    "WHEN 2 THEN (SELECT p.parent_id FROM place p WHERE p.id = top.id) END, "
    "CASE kind WHEN 1 THEN (SELECT i.image FROM thing_image i WHERE i.thing_id = top.id "
    "ORDER BY i.id LIMIT 1) END "
    "FROM top ORDER BY score DESC, kind, id";

// A swapped pair of letters in a four-letter word leaves two of its five trigrams ("lapm" for
// "lamp": 0.4); the default of 0.6 would miss it. Local to the transaction.
constexpr std::string_view kSetResemblance =
    "SELECT set_config('pg_trgm.word_similarity_threshold', '0.4', true)";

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

// Rows of kind, id, title, field, text, score, holder, image.
base::Result<std::vector<models::FindHit>> ReadHits(const db::Rows& rows) {
  std::vector<models::FindHit> hits;
  hits.reserve(static_cast<size_t>(rows.Size()));
  for (int r = 0; r < rows.Size(); ++r) {
    models::FindHit hit;
    int64_t kind = 0;
    int64_t field = 0;
    if (auto read = ReadRow(rows, r, kind, hit.ID, hit.Title, field, hit.Text); !read) {
      return read.error();
    }
    auto known = ToKind(kind);
    if (!known) return known.error();
    hit.Kind = *known;
    hit.Field = field == 2 ? "description" : "title";
    const std::string_view score = rows.Text(r, 5);
    if (std::from_chars(score.data(), score.data() + score.size(), hit.Score).ec != std::errc{}) {
      return base::MakeError("find: score is not a number: " + std::string(score));
    }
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

}  // namespace

struct FindRepository::FoldCache {
  std::mutex mutex;
  std::unordered_map<std::string, std::string> folded;
};

FindRepository::FindRepository(std::shared_ptr<db::Pool> db)
    : db_(std::move(db)), folds_(std::make_shared<FoldCache>()) {}

boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> FindRepository::Containing(
    const std::string& text, int64_t limit) {
  db::Params params{db::P(text), db::P(limit)};
  auto rows = co_await db_->Query(kFindContaining, std::move(params));
  if (!rows) co_return rows.error();
  co_return ReadHits(*rows);
}

boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> FindRepository::Resembling(
    const std::string& text, int64_t limit) {
  auto tx = co_await db_->Begin(db::IsolationLevel::kReadCommitted);
  if (!tx) co_return tx.error();
  if (auto set = co_await db_->Query(&*tx, kSetResemblance); !set) co_return set.error();
  db::Params params{db::P(text), db::P(limit)};
  auto rows = co_await db_->Query(&*tx, kFindResembling, std::move(params));
  if (!rows) co_return rows.error();
  if (auto done = co_await db_->Commit(*tx); !done) co_return done.error();
  co_return ReadHits(*rows);
}

boost::asio::awaitable<base::Result<std::vector<models::FindHit>>> FindRepository::Find(
    std::string text, int64_t limit) {
  auto hits = co_await Containing(text, limit);
  if (!hits || static_cast<int64_t>(hits->size()) >= limit) co_return hits;
  auto resembling = co_await Resembling(text, limit);
  if (!resembling) co_return resembling.error();

  // A title that contains the text also resembles it: each hit once, with its best score.
  auto key = [](const models::FindHit& h) { return std::pair(h.Kind, h.ID); };
  for (auto& r : *resembling) {
    auto same = std::find_if(hits->begin(), hits->end(),
                             [&](const models::FindHit& h) { return key(h) == key(r); });
    if (same == hits->end()) {
      hits->push_back(std::move(r));
    } else if (r.Score > same->Score) {
      *same = std::move(r);
    }
  }
  std::sort(hits->begin(), hits->end(), [&](const models::FindHit& a, const models::FindHit& b) {
    if (a.Score != b.Score) return a.Score > b.Score;
    return key(a) < key(b);
  });
  if (static_cast<int64_t>(hits->size()) > limit) hits->resize(static_cast<size_t>(limit));
  co_return hits;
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

FindRepository InitFindRepository(std::shared_ptr<db::Pool> db) {
  return FindRepository(std::move(db));
}

}  // namespace cubbyhold::repositories
