#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/thing/interfaces.h"

namespace cubbyhold::api::v1::thing {

// DELETE /api/v1/things/:thingId: the thing with its place link, photographs, tag links and
// reminder, all in one transaction; the photograph files go after the commit (into the trash
// when it keeps the rows). Tags stay.
template <ThingRepository T, ThingCascade C, FileRepository F, TokenClaims A>
http::Handler DeleteThingHandler(T& things, C& cascade, F& files, A& auth) {
  return [&things, &cascade, &files,
          &auth](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam("thingId");
    auto by = TokenName(auth, c);
    if (!by) co_return by.error();
    if (auto thing = co_await things.Get(id); !thing) {
      co_return thing.error().IsNoRows() ? Status(400) : ServerError(thing.error());
    }
    auto tx = co_await things.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    auto deleted = co_await cascade.DeleteThingRows(id, std::move(*by), &*tx);
    if (!deleted) co_return ServerError(deleted.error());
    if (auto r = co_await things.CommitTx(&*tx); !r) co_return ServerError(r.error());
    if (auto failed = co_await DisposeFiles(files, deleted->files, deleted->trash_id))
      co_return failed;
    WriteEmpty(c);
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::thing
