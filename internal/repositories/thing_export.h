#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/thing_export.h"
#include "internal/services/db/db.h"

namespace cubbyhold::repositories {

// Every thing joined with its place path, tags, reminder and photographs, for exports.
class ThingExportRepository {
 public:
  explicit ThingExportRepository(std::shared_ptr<services::db::Pool> db) : db_(std::move(db)) {}

  // By id; tags by title (bytewise), photographs in the order they were added.
  boost::asio::awaitable<base::Result<std::vector<models::ThingExport>>> GetAll();
  // The fields that things may hold, in their order.
  boost::asio::awaitable<base::Result<std::vector<models::ExportField>>> ThingFields();

 private:
  std::shared_ptr<services::db::Pool> db_;
};

ThingExportRepository InitThingExportRepository(std::shared_ptr<services::db::Pool> db);

}  // namespace cubbyhold::repositories
