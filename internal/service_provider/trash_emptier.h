#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>

#include "internal/service_provider/service_provider.h"

namespace cubbyhold::service_provider {

// Empties the trash records older than TRASH_DAYS now and then every period, for as long as the
// executor runs: their rows in one statement (so that of several instances each takes a record
// at most once), then their files. Does nothing with the trash off.
boost::asio::awaitable<void> EmptyExpiredTrash(ServiceProvider& provider,
                                               std::chrono::steady_clock::duration period);

}  // namespace cubbyhold::service_provider
