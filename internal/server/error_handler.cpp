#include <boost/json.hpp>

#include "internal/dto/envelopes.h"
#include "internal/factory/factory.h"
#include "internal/helpers/logger.h"
#include "internal/server/server.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"

namespace cubbyhold::server {

ErrorHandler getErrorHandler(ServiceProvider& provider) {
  return [&provider](http::Context& c, http::HttpError error) -> boost::asio::awaitable<void> {
    c.status = error.code;
    c.body.clear();
    // An error without text is the empty object; it is never logged or mailed.
    if (error.message.empty()) {
      c.Json(dto::ToJsonText(factory::CreateEmptyResponse()));
      co_return;
    }
    // The operator hears of every server error, before the client gets its answer: in the log
    // always, by mail when an address is configured.
    const std::string to = provider.EnvService().ErrorsEmail();
    if (error.code == 500) helpers::LogLine(error.message);
    if (error.code == 500 && !to.empty()) {
      auto sent =
          co_await provider.MailerService().Send(to, "AUTO - Cubbyhold error", error.message);
      // A failed mail changes nothing for the client; the log keeps what went wrong.
      if (!sent) helpers::LogLine("error mail to " + to + " not sent: " + sent.error().message);
    }
    c.Json(dto::ToJsonText(factory::CreateErrorResponse(error.message)));
  };
}

}  // namespace cubbyhold::server
