#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"

namespace cubbyhold::api::v1::field {

// GET /api/v1/fields/presets: the fields ready to add with POST /api/v1/fields {"preset":KEY}.
inline http::Handler GetPresetsHandler() {
  return [](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    c.Json(dto::ToJsonText(mappers::FieldPresets()));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
