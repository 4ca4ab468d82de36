/*
 * Reports the rows that break the tree of places and things. TreeProblems runs two queries, both
 * on the given pool and optional transaction, and turns each row into one line of text. A query
 * that fails ends the check with its error, so a caller never takes a partial list for a full one.
 */
#include "internal/services/integrity/integrity.h"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>
#include <string_view>

namespace cubbyhold::services::integrity {

namespace {

// Walks down from the top-level places; UNION drops rows already seen, so it ends on any rows.
constexpr std::string_view kUnreachablePlaces =
    "WITH RECURSIVE reach (id) AS (SELECT id FROM place WHERE parent_id IS NULL UNION "
    "SELECT p.id FROM place p JOIN reach r ON p.parent_id = r.id) "
    "SELECT id, parent_id, title FROM place WHERE id NOT IN (SELECT id FROM reach) ORDER BY id";
// The LEFT JOIN gives a thing without a place_thing row a null pt.thing_id, and the WHERE keeps
// just those.
constexpr std::string_view kThingsWithoutPlace =
    "SELECT t.id, t.title FROM thing t LEFT JOIN place_thing pt ON pt.thing_id = t.id "
    "WHERE pt.thing_id IS NULL ORDER BY t.id";

// JSON escaping keeps a title with a line break or a quote on one line: a"b becomes "a\"b".
std::string Quoted(std::string_view text) {
  return boost::json::serialize(boost::json::string(text));
}

}  // namespace

boost::asio::awaitable<base::Result<std::vector<std::string>>> TreeProblems(db::Pool& pool,
                                                                            db::Tx* tx) {
  auto places = co_await pool.Query(tx, kUnreachablePlaces);
  if (!places) co_return places.error();
  auto things = co_await pool.Query(tx, kThingsWithoutPlace);
  if (!things) co_return things.error();
  std::vector<std::string> out;
  // If places 5 and 6 name each other as parent, both are listed, since the walk from the top
  // reaches neither.
  for (int r = 0; r < places->Size(); ++r) {
    out.push_back("unreachable place " + std::string(places->Text(r, 0)) + " (parent " +
                  (places->IsNull(r, 1) ? "none" : std::string(places->Text(r, 1))) + ") " +
                  Quoted(places->Text(r, 2)));
  }
  for (int r = 0; r < things->Size(); ++r) {
    out.push_back("thing without a place " + std::string(things->Text(r, 0)) + " " +
                  Quoted(things->Text(r, 1)));
  }
  co_return out;
}

}  // namespace cubbyhold::services::integrity
