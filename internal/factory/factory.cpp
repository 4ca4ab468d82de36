/*
 * Builds the shared answer records by value, so each result owns its strings and stays valid after
 * the caller's inputs are gone.
 */
#include "internal/factory/factory.h"

#include <string>

namespace cubbyhold::factory {

dto::ErrorResponse CreateErrorResponse(std::string_view error_text) {
  return dto::ErrorResponse{std::string(error_text)};
}

dto::EmptyResponse CreateEmptyResponse() { return {}; }

std::vector<dto::ValidateErrorResponse> CreateValidateErrorResponse(
    const std::vector<dto::ValidateErrorResponse>& failures) {
  return failures;
}

}  // namespace cubbyhold::factory
