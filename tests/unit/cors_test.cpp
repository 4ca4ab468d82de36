/*
 * Checks how CORS picks the allowed origin from its configured list and how Handle treats a
 * request. Handle returns false when the request is to go on to its route, with the headers
 * already added to the context, and true when it has answered a preflight itself. An empty origin
 * or method list selects defaults.
 */
#include "internal/server/cors.h"

#include <gtest/gtest.h>

namespace cubbyhold::server {
namespace {

// Gives the first match in the order the headers were added. "<absent>" tells a header never set
// from one set to an empty value.
std::string Header(const http::Context& c, std::string_view name) {
  for (const auto& [k, v] : c.response_headers) {
    if (k == name) return std::string(v);
  }
  return "<absent>";
}

TEST(CORSTest, AllowedOrigin) {
  struct Case {
    const char* origins;
    const char* origin;
    const char* want;
  } cases[] = {
      {"", "https://a.example", "*"},
      {"https://a.example, https://b.example", "https://b.example", "https://b.example"},
      {"https://a.example,https://b.example", "https://c.example", ""},
      {"https://*.example.com", "https://x.example.com", "https://x.example.com"},
      {"https://*.example.com", "https://x.y.example.com", "https://x.y.example.com"},
      {"https://*.example.com", "https://example.com", ""},
      {"https://*.example.com", "http://x.example.com", ""},
      {"https://*.example.com", "https://xexample.com", ""},
      {"https://*.example.com:8443", "https://x.example.com:8443", "https://x.example.com:8443"},
      {"https://*.example.com", "https://x.example.com:8443", ""},
      {"https://a.example,*", "https://z.example", "*"},
  };
  for (const auto& c : cases) {
    CORS cors(CORSConfig{c.origins, ""});
    EXPECT_EQ(cors.AllowedOrigin(c.origin), c.want) << c.origins << " / " << c.origin;
  }
}

TEST(CORSTest, SimpleRequestContinues) {
  CORS cors(CORSConfig{"https://a.example", ""});
  std::vector<http::Context::Header> headers{{"Origin", "https://a.example"}};
  http::Context c("GET", "/api/v1/places", headers, "");
  EXPECT_FALSE(cors.Handle(c));
  EXPECT_EQ(Header(c, "Vary"), "Origin");
  EXPECT_EQ(Header(c, "Access-Control-Allow-Origin"), "https://a.example");
}

TEST(CORSTest, PreflightIsAnsweredHere) {
  CORS cors(CORSConfig{"", " GET, POST "});
  // The requested names are echoed back, so CR and LF have to be dropped: left in, "X: y" would
  // become a header line of its own.
  std::vector<http::Context::Header> headers{{"Origin", "https://a.example"},
                                             {"Access-Control-Request-Headers", "X-One\r\nX: y"}};
  http::Context c("OPTIONS", "/api/v1/places", headers, "");
  EXPECT_TRUE(cors.Handle(c));
  EXPECT_EQ(c.status, 204);
  EXPECT_EQ(Header(c, "Vary"),
            "Origin, Access-Control-Request-Method, Access-Control-Request-Headers");
  EXPECT_EQ(Header(c, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(Header(c, "Access-Control-Allow-Methods"), "GET,POST");
  EXPECT_EQ(Header(c, "Access-Control-Allow-Headers"), "X-OneX: y");
  EXPECT_EQ(Header(c, "Access-Control-Max-Age"), "<absent>");

  // No Origin and no requested headers: still answered, with the default methods.
  http::Context bare("OPTIONS", "/x", {}, "");
  CORS defaults(CORSConfig{"", ""});
  EXPECT_TRUE(defaults.Handle(bare));
  EXPECT_EQ(Header(bare, "Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  EXPECT_EQ(Header(bare, "Access-Control-Allow-Headers"), "<absent>");
}

}  // namespace
}  // namespace cubbyhold::server
