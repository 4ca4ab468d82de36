#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterTagRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
