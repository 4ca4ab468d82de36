/*
 * A loop that takes the expired records from the database, removes the files of each, and sleeps
 * for the period. Failures are logged and the loop goes on; only a wait cut short ends it.
 */
#include "internal/service_provider/trash_emptier.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <string>

#include "internal/helpers/logger.h"

namespace cubbyhold::service_provider {

namespace asio = boost::asio;

boost::asio::awaitable<void> EmptyExpiredTrash(ServiceProvider& provider,
                                               std::chrono::steady_clock::duration period) {
  auto& trash = provider.TrashRepository();
  if (!trash.Enabled()) co_return;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    auto taken = co_await trash.TakeExpired();
    if (!taken) {
      helpers::LogLine("trash: emptying old records failed: " + taken.error().message);
    } else if (!taken->empty()) {
      for (const auto& record : *taken) {
        // A failure here concerns one record: it is logged and the rest still have their files
        // removed.
        if (auto r = provider.FileRepository().EmptyTrash(record.ID); !r) {
          helpers::LogLine("trash: " + r.error().message);
        }
      }
      helpers::LogLine("trash: emptied " + std::to_string(taken->size()) + " records older than " +
                       std::to_string(trash.Days()) + " days");
    }
    // Counted from the end of a pass: with a period of 60 minutes, a pass of 5 starts the next 65
    // after it began.
    timer.expires_after(period);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

}  // namespace cubbyhold::service_provider
