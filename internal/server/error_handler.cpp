#include <boost/json.hpp>

#include "internal/dto/envelopes.h"
#include "internal/factory/factory.h"
#include "internal/helpers/logger.h"
#include "internal/server/server.h"
#include "internal/services/env/env.h"
#include "internal/services/mailer/mailer.h"

namespace cubbyhold::server {

ErrorHandler getErrorHandler(Registry& provider) {
  return [&provider](http::Context& c, http::HttpError error) -> boost::asio::awaitable<void> {
    c.status = error.code;
    c.body.clear();
    // An error without text is the empty object; it is never logged or mailed.
    if (error.message.empty()) {
      c.Json(dto::ToJsonText(factory::CreateEmptyResponse()));
      co_return;
    }
    // A server error goes to the operator only when an address is configured: one log line,
    // then the mail. The mail's outcome is the mailer's counter's business, never the log's.
    const std::string to = provider.EnvService().ErrorsEmail();
    if (error.code == 500 && !to.empty()) {
      helpers::LogLine(error.message);
      static_cast<void>(
          co_await provider.MailerService().Send(to, "AUTO - Cubbyhold error", error.message));
    }
    c.Json(dto::ToJsonText(factory::CreateErrorResponse(error.message)));
  };
}

}  // namespace cubbyhold::server
