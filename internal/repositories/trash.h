#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/trash.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// The records of what deletions removed (table trash). A record keeps the rows of every table
// it took from as JSON, so that putting it back restores the same rows with the same ids.
class TrashRepository {
 public:
  // days: how long a record is kept; 0 keeps none (the trash is off).
  TrashRepository(std::shared_ptr<services::db::Pool> db, int64_t days)
      : db_(std::move(db)), days_(days) {}

  bool Enabled() const { return days_ > 0; }
  int64_t Days() const { return days_; }

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);

  // Keeps, on the deleting transaction and before its deletes, the rows of the given things and
  // places with everything that hangs from them (place links, photographs, tag links with their
  // tags, reminders). kind and item_id name what is being deleted. Answers the record's id.
  boost::asio::awaitable<base::Result<int64_t>> Keep(std::string kind, int64_t item_id,
                                                     const std::vector<int64_t>& thing_ids,
                                                     const std::vector<int64_t>& place_ids,
                                                     std::string deleted_by, services::db::Tx* tx);

  // Keep, before the caller deletes it, one photograph row; a tag with its links; a thing's
  // reminder (its date and details). Answers the record's id, or the no-rows error when there
  // is nothing of that id to keep.
  boost::asio::awaitable<base::Result<int64_t>> KeepPhotograph(models::PhotographOf owner,
                                                               int64_t image_id,
                                                               std::string deleted_by,
                                                               services::db::Tx* tx);
  boost::asio::awaitable<base::Result<int64_t>> KeepTag(int64_t tag_id, std::string deleted_by,
                                                        services::db::Tx* tx);
  boost::asio::awaitable<base::Result<int64_t>> KeepReminder(int64_t thing_id,
                                                             std::string deleted_by,
                                                             services::db::Tx* tx);

  // Every record, the newest first.
  boost::asio::awaitable<base::Result<std::vector<models::TrashRecord>>> List();

  // Locks the record for its restore; its kind and title, or the no-rows error.
  boost::asio::awaitable<base::Result<models::TrashRecord>> Lock(int64_t id, services::db::Tx* tx);
  // The record that keeps the deleted place, locked, if any.
  boost::asio::awaitable<base::Result<std::optional<int64_t>>> LockPlaceRecord(
      int64_t place_id, services::db::Tx* tx);
  // The places the record's rows need (parents of its places, places of its things) that are
  // neither in the tables nor among its own rows.
  boost::asio::awaitable<base::Result<std::vector<int64_t>>> MissingPlaces(int64_t id,
                                                                           services::db::Tx* tx);
  // The things the record's photographs, tag links and reminder belong to that are neither in the
  // tables nor among its own rows.
  boost::asio::awaitable<base::Result<std::vector<int64_t>>> MissingThings(int64_t id,
                                                                           services::db::Tx* tx);
  // Inserts the record's rows into their tables with their ids. A tag that is gone is put back
  // unless a tag of its title exists, and the links go to that tag then.
  boost::asio::awaitable<base::Result<void>> PutBack(int64_t id, services::db::Tx* tx);

  // Deletes the record, answering its photograph files; the no-rows error when it is gone.
  boost::asio::awaitable<base::Result<models::TakenTrash>> Take(int64_t id, services::db::Tx* tx);

  // Deletes, in one statement, the records kept longer than the configured days and answers
  // them: of several instances emptying at once each record goes to exactly one.
  boost::asio::awaitable<base::Result<std::vector<models::TakenTrash>>> TakeExpired();

 private:
  boost::asio::awaitable<base::Result<int64_t>> KeepOne(std::string_view sql, int64_t item_id,
                                                        std::string deleted_by,
                                                        services::db::Tx* tx);

  std::shared_ptr<services::db::Pool> db_;
  int64_t days_;
};

}  // namespace cubbyhold::repositories
