#include "internal/server/routes.h"

namespace cubbyhold::server {

void RegisterPlaceRoutes(Router&, ServiceProvider&) {}

}  // namespace cubbyhold::server
