#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/records.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// What the two photograph tables (place_image, thing_image) have in common: rows are only
// inserted and deleted, read in the column order id, image, owner id, created_at, and differ in
// their statements and in which field of the record the owner's id fills.
class ImageTable {
 public:
  struct Statements {
    std::string_view add;     // $1 the owner's id, $2 the file's path
    std::string_view get;     // $1 the photograph's id
    std::string_view remove;  // $1 the photograph's id
    std::string_view all;     // every row, by id
  };
  // The record's field that the owner column (the third) fills; the other stays absent.
  using OwnerField = std::optional<int64_t> models::Image::*;

  ImageTable(std::shared_ptr<services::db::Pool> db, Statements statements, OwnerField owner)
      : db_(std::move(db)), statements_(statements), owner_(owner) {}

  boost::asio::awaitable<base::Result<services::db::Tx>> BeginTx(
      services::db::IsolationLevel level);
  boost::asio::awaitable<base::Result<void>> CommitTx(services::db::Tx* tx);
  boost::asio::awaitable<base::Result<models::Image>> Get(int64_t id);
  boost::asio::awaitable<base::Result<void>> Delete(int64_t id, services::db::Tx* tx = nullptr);
  // Every photograph of the table, by id (the maintenance tool's view of the table).
  boost::asio::awaitable<base::Result<std::vector<models::Image>>> GetAll();

 protected:
  boost::asio::awaitable<base::Result<void>> Insert(int64_t owner_id, std::string image,
                                                    services::db::Tx* tx);
  // The photographs that a statement with the one parameter $1 selects, in its order; on the
  // transaction when one is given.
  boost::asio::awaitable<base::Result<std::vector<models::Image>>> List(
      std::string_view statement, int64_t id, services::db::Tx* tx = nullptr);

 private:
  base::Result<models::Image> ReadImage(const services::db::Rows& rows, int r) const;
  base::Result<std::vector<models::Image>> ReadImages(const services::db::Rows& rows) const;

  std::shared_ptr<services::db::Pool> db_;
  Statements statements_;
  OwnerField owner_;
};

}  // namespace cubbyhold::repositories
