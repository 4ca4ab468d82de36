/*
 * Looks up one query parameter in a request target; a target that does not parse as origin form
 * reads the same as an absent key.
 */
#include "internal/api/v1/reminder/query.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

namespace cubbyhold::api::v1::reminder {

std::optional<std::string> QueryValue(std::string_view target, std::string_view key) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  std::optional<std::string> out;
  for (const auto& param : url->params()) {
    // The loop does not stop at a match, so "a=1&a=2" gives "2"; a bare "a" gives an empty string,
    // not nullopt.
    if (param.key == key) out = param.has_value ? std::string(param.value) : std::string();
  }
  return out;
}

}  // namespace cubbyhold::api::v1::reminder
