#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/models/history.h"

namespace cubbyhold::mappers {

// The changes a handler records, one call each: the thing's or the place's id, what happened
// ("created", "renamed", "edited", "moved", "tag_added", "tag_removed", "photograph_added",
// "photograph_removed", "reminder_set", "reminder_done", "reminder_snoozed", ...), and the value
// before and after (an empty object for none). A move names the place as {"place_id": id}.
models::Change ThingChange(int64_t thing_id, std::string action, const boost::json::object& old,
                           const boost::json::object& now);
models::Change PlaceChange(int64_t place_id, std::string action, const boost::json::object& old,
                           const boost::json::object& now);

// The value of a move: {"place_id": id}, null for the top of the tree.
boost::json::object PlaceValue(std::optional<int64_t> place_id);

// The history's answer: {"history": [{"id", "thing_id", "place_id", "user_id", "user",
// "action", "old", "new", "at"}, ...]}, old and new null where there is none.
boost::json::object ToHistoryJson(const std::vector<models::HistoryEntry>& entries);

}  // namespace cubbyhold::mappers
