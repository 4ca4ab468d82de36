// Arbitrary bytes as an HTTP request: read with the server's limits, then taken through the
// public-file lookup, CORS and the route table.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "internal/server/cors.h"
#include "internal/server/router.h"
#include "internal/server/static_files.h"

namespace {

namespace bhttp = boost::beast::http;
using cubbyhold::http::Context;
using cubbyhold::server::Router;

Router MakeRouter() {
  static const char* kRoutes[][2] = {
      {"POST", "/api/v1/auth/login"},
      {"GET", "/api/v1/auth/check"},
      {"GET", "/api/v1/places"},
      {"GET", "/api/v1/places/tree"},
      {"GET", "/api/v1/places/:placeId<int>"},
      {"GET", "/api/v1/places/:parentPlaceId<int>/nested"},
      {"PUT", "/api/v1/places/:placeId<int>"},
      {"GET", "/api/v1/things/search/:search"},
      {"GET", "/api/v1/things/place/:placeId<int>"},
      {"POST", "/api/v1/tags/:tagId<int>/thing/:thingId<int>"},
      {"GET", "/api/v1/things/notifications/expired"},
      {"GET", "/docs/*"},
      {"GET", "/metrics"},
  };
  Router router;
  for (auto& r : kRoutes) {
    router.Add(r[0], r[1], [](Context&) -> boost::asio::awaitable<cubbyhold::http::HandlerResult> {
      co_return std::nullopt;
    });
  }
  return router;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Router router = MakeRouter();
  static const cubbyhold::server::StaticFiles files("/nonexistent-public-root");
  static const cubbyhold::server::CORS cors({"https://a.example,https://*.b.example", ""});

  bhttp::request_parser<bhttp::string_body> parser;
  parser.header_limit(4096);
  parser.body_limit(4 * 1024 * 1024);
  parser.eager(true);
  boost::system::error_code ec;
  parser.put(boost::asio::buffer(data, size), ec);
  if (ec || !parser.is_header_done()) return 0;

  auto& req = parser.get();
  std::vector<Context::Header> headers;
  for (const auto& field : req) headers.push_back({field.name_string(), field.value()});
  Context c(req.method_string(), req.target(), std::move(headers), req.body());
  (void)files.Find(c.Path());
  if (cors.Handle(c)) return 0;
  Router::Match match = router.Find(c);
  if (match.handler) {
    std::string error;
    (void)c.ParamInt("placeId", &error);
    (void)c.Param("*");
  }
  return 0;
}
