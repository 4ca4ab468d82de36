#pragma once

#include <boost/json/object.hpp>
#include <vector>

#include "internal/models/trash.h"

namespace cubbyhold::mappers {

// The trash list's answer: {"trash": [{"id", "kind", "item_id", "title", "things", "places",
// "photographs", "deleted_by", "deleted_at"}, ...]}.
boost::json::object ToTrashJson(const std::vector<models::TrashRecord>& records);

}  // namespace cubbyhold::mappers
