/*
 * Checks at compile time that the collaborators offer the calls the trash handlers make, with
 * database work awaited and file work returning its result directly. A restore runs RestoreRows
 * between BeginTx and CommitTx and moves files only after the commit.
 */
#pragma once

// What the trash handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/trash.h"
#include "internal/services/db/db.h"

namespace cubbyhold::api::v1::trash {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// The delete handler calls Take with a null tx, so an implementation has to accept one.
template <class R>
concept TrashRepository = requires(R& r, int64_t id, services::db::IsolationLevel level,
                                   services::db::Tx* tx) {
  { r.List() } -> std::same_as<Async<std::vector<models::TrashRecord>>>;
  { r.Take(id, tx) } -> std::same_as<Async<models::TakenTrash>>;
  { r.BeginTx(level) } -> std::same_as<Async<services::db::Tx>>;
  { r.CommitTx(tx) } -> std::same_as<Async<void>>;
};

template <class R>
concept TrashRestorer = requires(R& r, int64_t id, services::db::Tx* tx) {
  { r.RestoreRows(id, tx) } -> std::same_as<Async<models::TrashRestore>>;
};

// The object is const here, so both calls must work on a const store.
template <class R>
concept TrashFiles = requires(const R& r, int64_t record, std::vector<std::string> names) {
  { r.RestoreFromTrash(record, names) } -> std::same_as<base::Result<void>>;
  { r.EmptyTrash(record) } -> std::same_as<base::Result<void>>;
};

}  // namespace cubbyhold::api::v1::trash
