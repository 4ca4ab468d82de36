#pragma once

#include <boost/json/object.hpp>
#include <vector>

#include "internal/models/device_session.h"

namespace cubbyhold::mappers {

// The session list's answer: {"sessions": [{"id", "device", "ip", "created_at",
// "last_used_at", "expires_at", "current"}, ...]}.
boost::json::object ToSessionsJson(const std::vector<models::DeviceSession>& sessions);

}  // namespace cubbyhold::mappers
