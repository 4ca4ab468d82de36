#pragma once

#include "internal/server/router.h"
#include "internal/server/service_provider.h"

namespace cubbyhold::server {

// Each resource registers its routes of the /api group, with full request paths, in the order of
// the route table. registerHandlers calls them in this order.
void RegisterAuthRoutes(Router& api, ServiceProvider& provider);
void RegisterPlaceRoutes(Router& api, ServiceProvider& provider);
void RegisterThingRoutes(Router& api, ServiceProvider& provider);
void RegisterImageRoutes(Router& api, ServiceProvider& provider);
void RegisterTagRoutes(Router& api, ServiceProvider& provider);
void RegisterNotificationRoutes(Router& api, ServiceProvider& provider);
void RegisterUserRoutes(Router& api, ServiceProvider& provider);
void RegisterFindRoutes(Router& api, ServiceProvider& provider);
void RegisterBackupRoutes(Router& api, ServiceProvider& provider);
void RegisterExportRoutes(Router& api, ServiceProvider& provider);
void RegisterReminderRoutes(Router& api, ServiceProvider& provider);

inline void registerHandlers(Router& api, ServiceProvider& provider) {
  RegisterAuthRoutes(api, provider);
  RegisterPlaceRoutes(api, provider);
  RegisterThingRoutes(api, provider);
  RegisterImageRoutes(api, provider);
  RegisterTagRoutes(api, provider);
  RegisterNotificationRoutes(api, provider);
  RegisterUserRoutes(api, provider);
  RegisterFindRoutes(api, provider);
  RegisterBackupRoutes(api, provider);
  RegisterExportRoutes(api, provider);
  RegisterReminderRoutes(api, provider);
}

}  // namespace cubbyhold::server
