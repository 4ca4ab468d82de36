#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <vector>

namespace cubbyhold::dto {

struct ErrorResponse {
  std::string Error;
};

struct EmptyResponse {};

struct ValidateErrorResponse {
  std::string Field;
  std::string Tag;
  std::string Value;
};

boost::json::value ToJson(const ErrorResponse& r);
boost::json::value ToJson(const EmptyResponse& r);
boost::json::value ToJson(const std::vector<ValidateErrorResponse>& list);

}  // namespace cubbyhold::dto
