/*
 * Registers the single read route for the application's settings, whose handler is built from the
 * environment service.
 */
#include "internal/api/v1/app/get_app_settings.h"
#include "internal/server/routes.h"
#include "internal/services/env/env.h"

namespace cubbyhold::server {

void RegisterAppRoutes(Router& api, Registry& p) {
  namespace app = api::v1::app;
  api.Get("/api/v1/app/settings", app::GetAppSettingsHandler(p.EnvService()));
}

}  // namespace cubbyhold::server
