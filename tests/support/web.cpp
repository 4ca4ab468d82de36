/*
 * Prepares a server for browser tests and runs node scripts against it. The built app goes into
 * the config's file map, so that step must come before a ServerProcess is made from the config,
 * while adding a user and running a script need the server already listening. A script gets the
 * server's address, the sign-in and the locale through environment variables, and its output comes
 * back with the status.
 */
#include "tests/support/web.h"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstdio>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {

namespace fs = std::filesystem;

::testing::AssertionResult AddWebUser(const ServerProcess& server, const std::string& user,
                                      const std::string& password) {
  HttpClient client(server.port());
  const std::string body =
      boost::json::serialize(boost::json::object{{"username", user}, {"password", password}});
  // TokenFor signs with the key of DefaultConfig, so the server must have been started with that
  // key.
  const Response added = client.Json("POST", "/api/v1/users", body, TokenFor("setup"));
  if (added.status == 200) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "adding " << user << ": " << added.status << " " << added.body;
}

bool AddWebApp(ServerConfig& config) {
  const fs::path public_dir = fs::path(CUBBYHOLD_SOURCE_DIR) / "web" / "public";
  if (!fs::exists(public_dir / "index.html")) return false;
  for (const auto& entry : fs::recursive_directory_iterator(public_dir)) {
    const fs::path rel = fs::relative(entry.path(), public_dir);
    // Only the first path component is tested: files/a.jpg is skipped, while app/files/a.jpg would
    // be kept.
    if (!entry.is_regular_file() || *rel.begin() == "files") continue;
    config.files[(fs::path("web/public") / rel).string()] = ReadFile(entry.path());
  }
  return true;
}

BrowserRun RunBrowserScript(const ServerProcess& server, const std::string& script,
                            const std::string& locale, const std::string& user,
                            const std::string& password, const Environment& more,
                            const std::string& shots) {
  const fs::path dir = fs::path(CUBBYHOLD_BINARY).parent_path() / "web-screenshots" / shots;
  std::string command = "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                        " APP_USER=" + user + " APP_PASSWORD=" + password +
                        " APP_LOCALE=" + locale + " SHOTS_DIR=" + dir.string();
  for (const auto& [name, value] : more) command += " " + name + "=" + value;
  // Standard error is joined to standard output because popen reads only the latter.
  command += " node " CUBBYHOLD_SOURCE_DIR "/tests/web/" + script + " 2>&1";
  BrowserRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  // With no pipe, the run keeps status -1 and empty output.
  if (pipe == nullptr) return run;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) run.output.append(buffer, n);
  run.status = ::pclose(pipe);
  return run;
}

std::string LocaleName(const std::string& locale) {
  // "en-GB" gives "en", and "pseudo" is recognised by its first two letters.
  return locale.substr(0, 2) == "ps" ? "pseudo" : locale.substr(0, 2);
}

}  // namespace cubbyhold::testing
