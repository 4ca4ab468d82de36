#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterAuthRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
