#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/app/interfaces.h"
#include "internal/dto/app_settings.h"

namespace cubbyhold::api::v1::app {

// GET /api/v1/app/settings: the household's public address, so that printed labels carry an
// address a phone can open rather than the one the sheet happened to be printed from.
template <Settings E>
http::Handler GetAppSettingsHandler(const E& env) {
  return [&env](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    c.Json(dto::ToJsonText(dto::AppSettingsResponse{.PublicURL = env.PublicURL()}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::app
