#pragma once

#include "tests/support/server.h"

namespace cubbyhold::testing {

// The committed page and the built bundle, placed in the server's own public directory.
void AddWebApp(ServerConfig& config);

}  // namespace cubbyhold::testing
