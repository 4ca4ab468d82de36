#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterUserRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
