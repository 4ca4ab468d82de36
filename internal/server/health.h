#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>

#include "internal/base/result.h"
#include "internal/http/context.h"

namespace cubbyhold::server {

// One round trip to the database.
using DatabasePing = std::function<boost::asio::awaitable<base::Result<void>>()>;

// GET /healthz: 200 {"status":"ok"} when the ping answers within the limit, otherwise 503
// {"status":"unavailable","error":"..."}. Concurrent checks share one ping: a check that comes
// while one is under way takes its answer. A ping that outlasts the limit finishes on its own.
http::Handler HealthHandler(DatabasePing ping,
                            std::chrono::steady_clock::duration limit = std::chrono::seconds(1));

}  // namespace cubbyhold::server
