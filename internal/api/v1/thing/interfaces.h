#pragma once

// What the thing handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/models/history.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/models/trash.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::thing {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept ThingRepository = requires(R& r, int64_t id, std::string text,
                                   services::db::IsolationLevel level, services::db::Tx* tx,
                                   models::AddThingRequest add, models::UpdateThingRequest update,
                                   models::Change change) {
  { r.Add(add, id, change, text) } -> std::same_as<Async<models::Thing>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Get(id) } -> std::same_as<Async<models::Thing>>;
  { r.GetAllByPlaceID(id) } -> std::same_as<Async<std::vector<models::Thing>>>;
  { r.GetAllRowsByPlaceID(id) } -> std::same_as<Async<services::db::Rows>>;
  { r.Search(text) } -> std::same_as<Async<std::vector<models::Thing>>>;
  { r.Update(update, id, text) } -> std::same_as<Async<models::Thing>>;
};

template <class R>
concept ThingTagRepository = requires(R& r, int64_t id) {
  { r.GetByPlaceID(id) } -> std::same_as<Async<std::vector<models::ThingTag>>>;
  { r.GetRowsByPlaceID(id) } -> std::same_as<Async<services::db::Rows>>;
};

// The deletion of a thing's rows, and the file store that removes its photographs after.
template <class R>
concept ThingCascade = requires(R& r, int64_t id, std::string by, services::db::Tx* tx) {
  { r.DeleteThingRows(id, by, tx) } -> std::same_as<Async<models::Deletion>>;
};

// The files go into the trash when it kept the rows, else they are removed.
template <class R>
concept FileRepository = requires(R& r, std::string image, int64_t record,
                                  std::vector<std::string> names) {
  { r.Delete(image) } -> std::same_as<Async<void>>;
  { r.MoveToTrash(record, names) } -> std::same_as<base::Result<void>>;
};

// Who deletes or changes: the name the request's token carries.
template <class A>
concept TokenClaims = requires(const A& a, const http::Context& c) {
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
};

}  // namespace cubbyhold::api::v1::thing
