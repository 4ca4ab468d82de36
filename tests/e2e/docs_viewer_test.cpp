// The interactive API description as a browser gets it from the running service.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"

namespace cubbyhold::testing {
namespace {

// Starts a server on a scratch database, checks the redirects to the description's page and the
// JSON document itself, then runs a Node script against the same server and expects it to succeed.
// The script gets the server's address through BASE_URL, so the server must stay alive until the
// script ends.
TEST(DocsViewerTest, ServesTheDocumentAndRendersEveryOperationInChromium) {
  auto db = CreateScratchDatabase();
  ServerProcess server(DefaultConfig(db->settings()));
  HttpClient client(server.port());

  Response redirect = client.Get("/docs/");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.Header("Location"), "/docs/index.html");
  // A plain prefix from a proxy is honoured for that request only; anything else is ignored.
  EXPECT_EQ(client.Get("/docs/", {{"X-Forwarded-Prefix", "/inventory/"}}).Header("Location"),
            "/inventory/docs/index.html");
  // A Location that starts with two slashes would send the browser to another host, so the plain
  // path is expected.
  EXPECT_EQ(client.Get("/docs/", {{"X-Forwarded-Prefix", "//evil.example"}}).Header("Location"),
            "/docs/index.html");
  EXPECT_EQ(client.Get("/docs/").Header("Location"), "/docs/index.html");

  Response doc = client.Get("/docs/doc.json");
  ASSERT_EQ(doc.status, 200);
  EXPECT_EQ(doc.Header("Content-Type"), "application/json");
  auto document = Json(doc.body).as_object();
  EXPECT_EQ(document.at("swagger"), "2.0");
  EXPECT_EQ(document.at("info").at("title"), "Cubbyhold API");
  EXPECT_EQ(client.Get("/docs/nothing.js").status, 404);

  const std::string command = "BASE_URL=http://127.0.0.1:" + std::to_string(server.port()) +
                              " node " CUBBYHOLD_SOURCE_DIR "/tests/docs/viewer.mjs 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  // Called after reading to the end of the output, so the script cannot block on a full pipe.
  const int status = ::pclose(pipe);
  EXPECT_EQ(status, 0) << output;
}

}  // namespace
}  // namespace cubbyhold::testing
