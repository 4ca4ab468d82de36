/*
 * Registers the CSV export of things; "things.csv" is a literal segment, matched whole and without
 * regard to case.
 */
#include "internal/api/v1/export/get_things_csv.h"
#include "internal/repositories/thing_export.h"
#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterExportRoutes(Router& api, Registry& p) {
  api.Get("/api/v1/export/things.csv",
          api::v1::exports::GetThingsCsvHandler(p.ThingExportRepository()));
}

}  // namespace cubbyhold::server
