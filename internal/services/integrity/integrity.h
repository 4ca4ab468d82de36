#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/db/db.h"

// Checks of the rows that both the admin tool's check and the restore run.
namespace cubbyhold::services::integrity {

// The rows that keep the places from forming a tree, as lines of text in id order: first each
// place that cannot reach a top-level place (in a cycle or below one), then each thing that is
// in no place:
//   unreachable place ID (parent ID) "TITLE"
//   thing without a place ID "TITLE"
// Titles are JSON strings. None when the rows form a tree.
boost::asio::awaitable<base::Result<std::vector<std::string>>> TreeProblems(db::Pool& pool,
                                                                            db::Tx* tx = nullptr);

}  // namespace cubbyhold::services::integrity
