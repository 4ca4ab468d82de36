#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "internal/api/frame.h"
#include "internal/api/v1/field/interfaces.h"
#include "internal/dto/field.h"
#include "internal/mappers/field.h"
#include "internal/mappers/reminder.h"
#include "internal/repositories/errors.h"

namespace cubbyhold::api::v1::field {

// PUT /api/v1/things/:thingId/fields and /api/v1/places/:placeId/fields {"values":{"ID":V}}:
// sets the values given (null removes one) and keeps the others; every value is checked
// before any is stored. A thing's "remind" date then becomes its reminder, at 09:00 on the
// wall clock of the request's Timezone header. Answers all the owner's values.
template <FieldRepository R, ReminderRepository M>
http::Handler PutValuesHandler(R& fields, M& reminders, models::FieldOwner owner,
                               std::string param) {
  return [&fields, &reminders, owner, param = std::move(param)](
             http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    const int64_t id = c.IntParam(param);
    auto body = DecodeBody<dto::PutFieldValuesRequest>(c);
    if (!body) co_return body.error();
    auto defined = co_await fields.List();
    if (!defined) co_return ServerError(defined.error());
    auto values = mappers::ToFieldValues(owner, *body, *defined);
    if (!values) co_return Failure(400, values.error());
    auto tx = co_await fields.BeginTx(services::db::IsolationLevel::kReadCommitted);
    if (!tx) co_return ServerError(tx.error());
    if (auto put = co_await fields.PutValues(owner, id, *values, &*tx); !put) {
      if (repositories::IsFKViolationError(put.error())) {
        co_return owner == models::FieldOwner::kThing ? HttpError{404, "fields: no such thing"}
                                                      : HttpError{404, "fields: no such place"};
      }
      co_return ServerError(put.error());
    }
    auto stored = co_await fields.Values(owner, id, &*tx);
    if (!stored) co_return ServerError(stored.error());
    if (!*stored) co_return Status(404);
    if (auto r = co_await fields.CommitTx(&*tx); !r) co_return ServerError(r.error());
    if (owner == models::FieldOwner::kThing) {
      auto reminder = mappers::ToFieldReminder(id, *values, *defined, mappers::RequestZoneName(c));
      if (reminder) {
        if (auto r = co_await reminders.Put(std::move(*reminder)); !r) {
          co_return ServerError(r.error());
        }
      }
    }
    c.Json(dto::ToJsonText(mappers::ToFieldValueResponse(std::move(**stored))));
    co_return std::nullopt;
  };
}

}  // namespace cubbyhold::api::v1::field
