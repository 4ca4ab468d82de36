#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/remind/interfaces.h"
#include "internal/api/remind/page.h"

namespace cubbyhold::api::remind {

// GET /remind/:token: what the link would do, and one button that does it. Opening the link
// changes nothing, so a mail scanner that follows it acts on nothing.
template <LinkRepository L>
http::Handler GetLinkHandler(services::reminders::ActionLinks signer, L& links) {
  return [signer = std::move(signer),
          &links](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto state = co_await Inspect(signer, links, c.Param("token"));
    if (!state) co_return ServerError(state.error());
    if (WriteRefusal(c, *state)) co_return std::nullopt;
    const std::string_view action = ActionName(state->claim.action);
    WritePage(c, 200, state->title, "Reminder due. One press below acts on it, once.",
              "<form method=\"post\"><button type=\"submit\">" + base::HtmlEscape(action) +
                  "</button></form>\n");
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::remind
