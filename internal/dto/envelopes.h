/*
 * Declares the small records for errors, empty answers and validation failures, with one
 * ToJsonText overload for each body.
 */
#pragma once

#include <string>
#include <vector>

namespace cubbyhold::dto {

struct ErrorResponse {
  std::string Error;
};

// Holds nothing: its type alone selects the overload that writes {}.
struct EmptyResponse {};

struct ValidateErrorResponse {
  std::string Field;
  std::string Tag;
  std::string Value;
};

std::string ToJsonText(const ErrorResponse& r);
std::string ToJsonText(const EmptyResponse& r);
std::string ToJsonText(const std::vector<ValidateErrorResponse>& list);

}  // namespace cubbyhold::dto
