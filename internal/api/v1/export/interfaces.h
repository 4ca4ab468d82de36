/*
 * Sets the compile-time contract for the CSV export's repository: two awaitable reads without
 * arguments, one for the rows and one for the field definitions, each able to report an error.
 */
#pragma once

// What the export handlers need of their collaborators.

#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <vector>

#include "internal/base/result.h"
#include "internal/models/thing_export.h"

namespace cubbyhold::api::v1::exports {

template <class R>
concept ThingExportRepository = requires(R& r) {
  {
    r.GetAll()
    } -> std::same_as<boost::asio::awaitable<base::Result<std::vector<models::ThingExport>>>>;
  {
    r.ThingFields()
    } -> std::same_as<boost::asio::awaitable<base::Result<std::vector<models::ExportField>>>>;
};

}  // namespace cubbyhold::api::v1::exports
