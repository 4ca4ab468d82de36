#pragma once

#include <boost/json/fwd.hpp>
#include <memory>
#include <optional>
#include <string>

namespace cubbyhold::models {

// The values the request's layers leave for its handler, apart from the request itself: what
// the time conversion and the token's claims are read from.
struct RequestLocals {
  std::optional<std::string> timezone;        // "Timezone": the time-zone header's text
  std::shared_ptr<boost::json::object> user;  // "user": claims of the verified token
};

}  // namespace cubbyhold::models
