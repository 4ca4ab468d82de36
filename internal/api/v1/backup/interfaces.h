/*
 * States at compile time the two steps of a streamed backup: Begin yields a snapshot, then Write
 * takes it over and hands the archive to a sink.
 */
#pragma once

// What the backup handler needs of its collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>

#include "internal/base/result.h"
#include "internal/services/backup/backup.h"

namespace cubbyhold::api::v1::backup {

template <class T>
using Async = boost::asio::awaitable<base::Result<T>>;

// Write receives the snapshot by move, so each Write needs its own Begin.
template <class S>
concept BackupService = requires(S& s, services::backup::Snapshot snapshot,
                                 services::backup::Sink sink) {
  { s.Begin() } -> std::same_as<Async<services::backup::Snapshot>>;
  { s.Write(std::move(snapshot), sink) } -> std::same_as<Async<services::backup::Summary>>;
};

}  // namespace cubbyhold::api::v1::backup
