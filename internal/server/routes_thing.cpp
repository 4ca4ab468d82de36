#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterThingRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
