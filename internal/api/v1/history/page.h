#pragma once

#include <string_view>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/history.h"

namespace cubbyhold::api::v1::history {

inline constexpr int64_t kMaxLimit = 500;

// The page the query asks for: limit from 1 to 500 (50 when absent), offset from 0 (0 when
// absent); anything else is 400 with its text.
base::Result<models::HistoryPage, http::HttpError> ParsePage(std::string_view target);

}  // namespace cubbyhold::api::v1::history
