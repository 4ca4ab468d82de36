#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterImageRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
