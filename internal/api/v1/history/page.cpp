/*
 * Turns a request target's query into a history page, starting from the model's defaults and
 * overwriting only what the query names; the first bad value ends the parse with a 400.
 */
#include "internal/api/v1/history/page.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <string>

#include "internal/base/parse_int.h"

namespace cubbyhold::api::v1::history {

base::Result<models::HistoryPage, http::HttpError> ParsePage(std::string_view target) {
  models::HistoryPage page;
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return http::HttpError{400, "history: the query string is malformed"};
  // A repeated key is checked each time and the last value wins: limit=10&limit=20 gives 20, while
  // limit=0&limit=20 is refused at the 0.
  for (const auto& param : url->params()) {
    if (param.key != "limit" && param.key != "offset") continue;
    auto n = base::ParseDecimalInt(std::string(param.value));
    if (param.key == "limit") {
      if (!n || *n < 1 || *n > kMaxLimit) {
        return http::HttpError{400, "history: limit must be an integer from 1 to 500"};
      }
      page.Limit = *n;
    } else {
      if (!n || *n < 0) return http::HttpError{400, "history: offset must be an integer from 0"};
      page.Offset = *n;
    }
  }
  return page;
}

}  // namespace cubbyhold::api::v1::history
