#pragma once

#include <boost/asio/awaitable.hpp>

#include "internal/api/frame.h"
#include "internal/api/v1/trash/interfaces.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::trash {

// POST /api/v1/trash/:id/restore: the record's rows back with their ids, in one transaction,
// with the records of places they need; the files back after the commit. An unknown record is
// 404 {}; a place that is gone, or an id taken again, is 409 with its text and changes nothing.
template <TrashRepository R, TrashRestorer C, TrashFiles F>
http::Handler RestoreTrashHandler(R& trash, C& cascade, F& files) {
  return
      [&trash, &cascade, &files](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
        const int64_t id = c.IntParam("id");
        auto tx = co_await trash.BeginTx(services::db::IsolationLevel::kReadCommitted);
        if (!tx) co_return ServerError(tx.error());
        auto restored = co_await cascade.RestoreRows(id, &*tx);
        if (!restored) {
          if (repositories::IsDuplicateKeyError(restored.error()) ||
              repositories::IsFKViolationError(restored.error())) {
            co_return Failure(409, restored.error());
          }
          co_return ServerError(restored.error());
        }
        using Outcome = models::TrashRestore::Outcome;
        if (restored->outcome == Outcome::kMissing) co_return Status(404);
        if (restored->outcome == Outcome::kRefused) co_return HttpError{409, restored->text};
        if (auto r = co_await trash.CommitTx(&*tx); !r) co_return ServerError(r.error());
        for (const auto& record : restored->records) {
          if (auto r = files.RestoreFromTrash(record.ID, record.files); !r) {
            co_return ServerError(r.error());
          }
        }
        WriteEmpty(c);
        co_return std::nullopt;
      };
}

}  // namespace cubbyhold::api::v1::trash
