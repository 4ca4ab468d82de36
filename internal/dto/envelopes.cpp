#include "internal/dto/envelopes.h"

#include <boost/json.hpp>

namespace cubbyhold::dto {

boost::json::value ToJson(const ErrorResponse& r) { return {{"error", r.Error}}; }

boost::json::value ToJson(const EmptyResponse&) { return boost::json::object(); }

boost::json::value ToJson(const std::vector<ValidateErrorResponse>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const auto& item : list) {
    boost::json::object o;
    o["field"] = item.Field;
    o["tag"] = item.Tag;
    o["value"] = item.Value;
    out.emplace_back(std::move(o));
  }
  return out;
}

}  // namespace cubbyhold::dto
