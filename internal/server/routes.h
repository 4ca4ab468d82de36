/*
 * Declares one registration function per resource and the function that runs them all on a single
 * router. Each takes its dependencies from the registry. The order of the calls is behaviour, not
 * just layout: the router uses the first route that fits, and a route's index is its place in this
 * sequence.
 */
#pragma once

#include "internal/server/registry.h"
#include "internal/server/router.h"

namespace cubbyhold::server {

// Each resource registers its routes of the /api group, with full request paths, in the order of
// the route table. registerHandlers calls them in this order.
void RegisterAuthRoutes(Router& api, Registry& provider);
void RegisterPlaceRoutes(Router& api, Registry& provider);
void RegisterThingRoutes(Router& api, Registry& provider);
void RegisterImageRoutes(Router& api, Registry& provider);
void RegisterTagRoutes(Router& api, Registry& provider);
void RegisterNotificationRoutes(Router& api, Registry& provider);
void RegisterUserRoutes(Router& api, Registry& provider);
void RegisterFindRoutes(Router& api, Registry& provider);
void RegisterBackupRoutes(Router& api, Registry& provider);
void RegisterExportRoutes(Router& api, Registry& provider);
void RegisterReminderRoutes(Router& api, Registry& provider);
void RegisterTrashRoutes(Router& api, Registry& provider);
void RegisterAppRoutes(Router& api, Registry& provider);
void RegisterQuantityRoutes(Router& api, Registry& provider);
void RegisterFieldRoutes(Router& api, Registry& provider);
void RegisterHistoryRoutes(Router& api, Registry& provider);
void RegisterDocumentRoutes(Router& api, Registry& provider);

// Inline because it is defined in a header that several source files include. Adding or moving a
// group shifts the index of every later route, so a list taken with Router::Routes, such as the
// one for RequestMetrics::AddRoutes, must be read after all routes are in.
inline void registerHandlers(Router& api, Registry& provider) {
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
  RegisterTrashRoutes(api, provider);
  RegisterAppRoutes(api, provider);
  RegisterQuantityRoutes(api, provider);
  RegisterFieldRoutes(api, provider);
  RegisterHistoryRoutes(api, provider);
  RegisterDocumentRoutes(api, provider);
}

}  // namespace cubbyhold::server
