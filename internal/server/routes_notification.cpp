#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterNotificationRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
