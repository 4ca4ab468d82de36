#pragma once

#include <utility>

#include "internal/api/frame.h"
#include "internal/api/v1/place/interfaces.h"
#include "internal/dto/place.h"
#include "internal/helpers/location.h"
#include "internal/mappers/history.h"
#include "internal/mappers/place.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::place {

inline constexpr const char* kOwnParentText = "a place cannot be its own parent";

template <PlaceRepository R, TokenClaims A>
http::Handler AddPlaceHandler(R& places, A& auth) {
  return [&places, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::AddPlaceRequest>(c);
    if (!body) co_return body.error();
    if (auto v = dto::Validate(*body); !v.ok()) {
      WriteValidationFailure(c, v);
      co_return std::nullopt;
    }
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto request = mappers::ToAddPlaceRequest(*body);
    boost::json::object created = mappers::PlaceValue(request.ParentID);
    created["title"] = request.Title;
    // The place and the start of its history in one statement. A parent_id naming the id the
    // new row gets is refused by the row's own CHECK: a place may not be its own parent.
    // The answer is the row as written, with the times the database filled.
    auto place = co_await places.Add(
        std::move(request), mappers::PlaceChange(0, "created", {}, created), std::move(*by));
    if (!place &&
        repositories::IsCheckViolation(place.error(), repositories::kNotOwnParentConstraint)) {
      co_return HttpError{400, kOwnParentText};
    }
    if (!place) co_return ServerError(place.error());
    helpers::ApplyLocation(c, *place);
    c.Json(dto::ToJsonText(mappers::ToPlaceResponse(*place)));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::place
