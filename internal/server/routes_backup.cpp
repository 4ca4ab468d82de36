/*
 * Registers the backup route; the handler's limits are worked out from the configured timeout
 * once, at registration, not for each request.
 */
#include "internal/api/v1/backup/get_backup.h"
#include "internal/server/routes.h"
#include "internal/services/backup/backup.h"
#include "internal/services/env/env.h"

namespace cubbyhold::server {

void RegisterBackupRoutes(Router& api, Registry& p) {
  api.Get("/api/v1/backup",
          api::v1::backup::GetBackupHandler(
              p.BackupService(), api::v1::backup::LimitsFor(p.EnvService().BackupTimeout())));
}

}  // namespace cubbyhold::server
