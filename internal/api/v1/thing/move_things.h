#pragma once

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/move_interfaces.h"
#include "internal/dto/browse.h"

namespace cubbyhold::api::v1::thing {

inline constexpr std::size_t kMostMovedThings = 500;

// POST /api/v1/things/move {"ids":[...],"place_id":N}: every thing named moves into the place,
// or none does. The place is share-locked first and the things after it in the order of their
// ids, as a deletion of the place locks them: a deletion that got there first leaves an unknown
// place, one that comes later deletes the moved things with the place. Each thing that moved
// has the move in its history, written by the same statement.
template <ThingMover M, TokenClaims A>
http::Handler MoveThingsHandler(M& moves, A& auth) {
  return [&moves, &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    auto body = DecodeBody<dto::MoveThingsRequest>(c);
    if (!body) co_return body.error();
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    auto& ids = body->IDs;
    if (ids.empty() || ids.size() > kMostMovedThings) {
      co_return HttpError{400, "ids: must name from 1 to 500 things"};
    }
    std::sort(ids.begin(), ids.end());
    if (auto twice = std::adjacent_find(ids.begin(), ids.end()); twice != ids.end()) {
      co_return HttpError{400, "ids: the thing " + std::to_string(*twice) + " is named twice"};
    }
    const int64_t place_id = body->PlaceID;
    const std::string no_place = "place_id: there is no place " + std::to_string(place_id);
    if (place_id <= 0) co_return HttpError{400, no_place};
    auto tx = co_await moves.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto target = co_await moves.LockTarget(place_id, &*tx);
    if (!target) co_return ServerError(target.error());
    if (!*target) co_return HttpError{400, no_place};
    auto found = co_await moves.LockThings(ids, &*tx);
    if (!found) co_return ServerError(found.error());
    if (found->size() != ids.size()) {
      auto missing = std::mismatch(ids.begin(), ids.end(), found->begin(), found->end()).first;
      co_return HttpError{400, "ids: there is no thing " + std::to_string(*missing)};
    }
    auto moved = co_await moves.MoveThings(ids, place_id, std::move(*by), &*tx);
    if (!moved) co_return ServerError(moved.error());
    if (auto r = co_await moves.CommitTx(&*tx); !r) co_return ServerError(r.error());
    c.Json(dto::ToJsonText(dto::MoveThingsResponse{static_cast<int64_t>(ids.size()), place_id}));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
