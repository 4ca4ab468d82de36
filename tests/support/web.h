#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/server.h"

// The household web app in Chromium: the built app placed in a server's public directory, and
// the browser scripts of tests/web run against it.
namespace cubbyhold::testing {

// Adds the household member a script signs in as, through the users route (any valid token may
// add the household's first member); the answer's body on a failure.
::testing::AssertionResult AddWebUser(const ServerProcess& server, const std::string& user,
                                      const std::string& password);

// Places the built web app (every file of the source tree's web/public but the photographs:
// the page, the hashed bundle and styles, their gzip copies, the service worker, the manifest
// and icons) in the server's own public directory. False when the app is not built.
bool AddWebApp(ServerConfig& config);

struct BrowserRun {
  int status = -1;  // the script's exit status; 0 when every step passed
  std::string output;
};

// Runs tests/web/SCRIPT with node against the server as the given user, in the browser's locale
// ("en-GB", "ru-RU", or "pseudo"), with more environment variables when the script needs them;
// screenshots go to <build>/web-screenshots/ (and below it, shots).
using Environment = std::vector<std::pair<std::string, std::string>>;
BrowserRun RunBrowserScript(const ServerProcess& server, const std::string& script,
                            const std::string& locale, const std::string& user,
                            const std::string& password, const Environment& more = {},
                            const std::string& shots = "");

// The test name of a locale parameter: "en", "ru" or "pseudo".
std::string LocaleName(const std::string& locale);

}  // namespace cubbyhold::testing
