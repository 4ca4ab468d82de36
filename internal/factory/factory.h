#pragma once

#include <string_view>
#include <vector>

#include "internal/dto/envelopes.h"

namespace cubbyhold::factory {

dto::ErrorResponse CreateErrorResponse(std::string_view error_text);
dto::EmptyResponse CreateEmptyResponse();
// One item per field failure of a validator, in the same order.
std::vector<dto::ValidateErrorResponse> CreateValidateErrorResponse(
    const std::vector<dto::ValidateErrorResponse>& failures);

}  // namespace cubbyhold::factory
