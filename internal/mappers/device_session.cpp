/*
 * Builds the JSON answer that lists device sessions, one object per session in the order given,
 * with its three times written as RFC 3339 text.
 */
#include "internal/mappers/device_session.h"

#include <boost/json/array.hpp>
#include <utility>

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

// The sessions are only read, so their texts are copied. An empty list still gives a "sessions"
// member, holding an empty array.
boost::json::object ToSessionsJson(const std::vector<models::DeviceSession>& sessions) {
  boost::json::array out;
  out.reserve(sessions.size());
  for (const auto& s : sessions) {
    out.push_back(boost::json::object{{"id", s.ID},
                                      {"device", s.Device},
                                      {"ip", s.IP},
                                      {"created_at", helpers::FormatRFC3339(s.CreatedAt)},
                                      {"last_used_at", helpers::FormatRFC3339(s.LastUsedAt)},
                                      {"expires_at", helpers::FormatRFC3339(s.ExpiresAt)},
                                      {"current", s.Current}});
  }
  return boost::json::object{{"sessions", std::move(out)}};
}

}  // namespace cubbyhold::mappers
