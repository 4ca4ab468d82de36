#pragma once

// What the image handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"
#include "internal/http/multipart.h"
#include "internal/models/history.h"
#include "internal/models/records.h"
#include "internal/models/requests.h"
#include "internal/models/trash.h"
#include "internal/services/db/db.h"
#include "internal/services/photographs/photographs.h"

namespace cubbyhold::api::v1::image {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

template <class R>
concept PlaceImageRepository = requires(R& r, int64_t id, models::AddPlaceImageRequest add,
                                        services::db::IsolationLevel level, services::db::Tx* tx) {
  { r.Add(add, tx) } -> std::same_as<Async<void>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Delete(id) } -> std::same_as<Async<void>>;
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
  { r.Get(id) } -> std::same_as<Async<models::Image>>;
  { r.GetByPlaceID(id) } -> std::same_as<Async<std::vector<models::Image>>>;
};

template <class R>
concept ThingImageRepository = requires(R& r, int64_t id, models::AddThingImageRequest add,
                                        services::db::IsolationLevel level, services::db::Tx* tx) {
  { r.Add(add, tx) } -> std::same_as<Async<void>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
  { r.Delete(id) } -> std::same_as<Async<void>>;
  { r.Delete(id, tx) } -> std::same_as<Async<void>>;
  { r.Get(id) } -> std::same_as<Async<models::Image>>;
  { r.GetByPlaceID(id) } -> std::same_as<Async<std::vector<models::Image>>>;
  { r.GetByThingID(id) } -> std::same_as<Async<std::vector<models::Image>>>;
};

// The files of one photograph, written under hidden names until the rows naming it commit.
template <class S>
concept StagedPhotograph = std::move_constructible<S> && requires(S& s, const S& c) {
  { c.Bytes() } -> std::same_as<std::uint64_t>;
  { c.Check() } -> std::same_as<base::Result<void>>;
  { s.Publish() } -> std::same_as<base::Result<void>>;
  { s.Keep() } -> std::same_as<void>;
};

// The store of photograph files below the public web directory.
template <class F>
concept FileRepository = StagedPhotograph<typename F::Staged> && services::photographs::Store<F> &&
    requires(F& f, std::string name, int64_t record, std::vector<std::string> names) {
  { f.Delete(name) } -> std::same_as<Async<void>>;
  { f.MoveToTrash(record, names) } -> std::same_as<base::Result<void>>;
};

// What makes the files of an upload's photographs, for the store to write.
template <class P, class F>
concept PhotographService = requires(P& p, const F& files, std::string_view data, std::string name,
                                     services::photographs::Budget budget) {
  { p.Save(files, data, name, budget) } -> std::same_as<Async<typename F::Staged>>;
};

// The trash that keeps a photograph's row before its deletion, when it is on.
template <class T>
concept PhotographTrash = requires(T& t, models::PhotographOf owner, int64_t id, std::string by,
                                   services::db::Tx* tx) {
  { t.Enabled() } -> std::same_as<bool>;
  { t.KeepPhotograph(owner, id, by, tx) } -> std::same_as<Async<int64_t>>;
};

// The record of each change, written on the change's own transaction.
template <class R>
concept HistoryRecorder = requires(R& r, models::Change change, std::string user,
                                   services::db::Tx* tx) {
  { r.Record(change, user, tx) } -> std::same_as<Async<void>>;
};

// Who changes: the name the request's token carries.
template <class A>
concept TokenClaims = requires(const A& a, const http::Context& c) {
  { a.GetClaims(c) } -> std::same_as<base::Result<const boost::json::object*>>;
};

}  // namespace cubbyhold::api::v1::image
