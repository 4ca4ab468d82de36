#pragma once

#include "tests/support/server.h"

namespace cubbyhold::testing {

// Places the built web app (every file of the source tree's web/public but the photographs:
// the page, the hashed bundle and styles, their gzip copies, the service worker, the manifest
// and icons) in the server's own public directory. False when the app is not built.
bool AddBuiltWebApp(ServerConfig& config);

}  // namespace cubbyhold::testing
