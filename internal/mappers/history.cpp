/*
 * Shapes history in both directions: ThingChange and PlaceChange pack a change with its values
 * serialized to text, and ToHistoryJson turns stored entries back into JSON. Text and Value are
 * the two halves of that trip, sharing the rule that empty text means no value.
 */
#include "internal/mappers/history.h"

#include <boost/json/array.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <utility>

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

namespace {

std::string Text(const boost::json::object& value) {
  // An object with a null member is not empty: a move to the top stores {"place_id":null}, which
  // stays distinct from no value at all.
  return value.empty() ? std::string() : boost::json::serialize(value);
}

// The database wrote the text, so it parses; an empty one is no value.
boost::json::value Value(const std::string& text) {
  if (text.empty()) return nullptr;
  boost::system::error_code ec;
  boost::json::value out = boost::json::parse(text, ec);
  // Text that fails to parse gives null for that value instead of an exception, so the rest of the
  // list is still answered.
  return ec ? boost::json::value(nullptr) : out;
}

boost::json::value Id(const std::optional<int64_t>& id) {
  return id ? boost::json::value(*id) : boost::json::value(nullptr);
}

}  // namespace

models::Change ThingChange(int64_t thing_id, std::string action, const boost::json::object& old,
                           const boost::json::object& now) {
  // The first two members are the thing's id and the place's id, and each builder sets just one of
  // them.
  return models::Change{thing_id, std::nullopt, std::move(action), Text(old), Text(now)};
}

models::Change PlaceChange(int64_t place_id, std::string action, const boost::json::object& old,
                           const boost::json::object& now) {
  return models::Change{std::nullopt, place_id, std::move(action), Text(old), Text(now)};
}

boost::json::object PlaceValue(std::optional<int64_t> place_id) {
  return boost::json::object{{"place_id", Id(place_id)}};
}

boost::json::object ToHistoryJson(const std::vector<models::HistoryEntry>& entries) {
  boost::json::array out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    out.push_back(boost::json::object{{"id", e.ID},
                                      {"thing_id", Id(e.ThingID)},
                                      {"place_id", Id(e.PlaceID)},
                                      {"user_id", Id(e.UserID)},
                                      {"user", e.User},
                                      {"action", e.Action},
                                      {"old", Value(e.Old)},
                                      {"new", Value(e.New)},
                                      {"at", helpers::FormatRFC3339(e.At)}});
  }
  // With no entries the answer is still an object, holding an empty array.
  return boost::json::object{{"history", std::move(out)}};
}

}  // namespace cubbyhold::mappers
