/*
 * Checks which route a method and a target lead to, and what the handler can then read from the
 * path. The fixture registers a fixed list of patterns whose handlers answer with their own index
 * as status. A table case builds a context, Find picks the handler and leaves the path parameters
 * in that context, and running the handler shows which route it was. Where no route is expected,
 * the case checks instead whether the path was known under another method.
 */
#include "internal/server/router.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <stdexcept>
#include <string>

namespace cubbyhold::server {
namespace {

// A handler that tells which route it belongs to: it answers with the route's index as status.
http::Handler Numbered(int index) {
  // A coroutine lambda reads its captures from the closure, not from its own frame, so the handler
  // must stay alive until the run ends; RouteOf finishes it before returning.
  return [index](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    c.status = index;
    co_return std::nullopt;
  };
}

// The index of the route whose handler was found: the handler is run and reports it.
int RouteOf(const http::Handler& handler, http::Context& c) {
  // No route has the index -1, so a handler that never ran, or threw into the detached spawn,
  // cannot pass for a match.
  c.status = -1;
  boost::asio::io_context io;
  boost::asio::co_spawn(io, handler(c), boost::asio::detached);
  io.run();
  return c.status;
}

// path_matched is looked at only where route is -1. An empty param_name means that no parameter is
// checked, while an empty param_value is a real expectation.
struct Case {
  std::string method;
  std::string target;
  int route;  // index of the expected route, -1 none
  bool path_matched;
  std::string param_name;
  std::string param_value;
};

class RouterTest : public ::testing::TestWithParam<Case> {
 protected:
  RouterTest() {
    // The position in this list is the route number used by the table below, so a pattern put in
    // the middle shifts the numbers after it. "expired" comes after the <int> pattern of the same
    // depth, which it cannot match, being no integer. The two place patterns name the same segment
    // differently, so the parameter's name depends on the route that matched.
    const char* patterns[][2] = {
        {"GET", "/api/v1/places"},
        {"GET", "/api/v1/places/tree"},
        {"GET", "/api/v1/places/:placeId<int>"},
        {"GET", "/api/v1/places/:parentPlaceId<int>/nested"},
        {"POST", "/api/v1/places"},
        {"GET", "/api/v1/things/search/:search"},
        {"GET", "/api/v1/things/notifications/:thingId<int>"},
        {"GET", "/api/v1/things/notifications/expired"},
        {"GET", "/docs/*"},
    };
    int index = 0;
    for (auto& p : patterns) router_.Add(p[0], p[1], Numbered(index++));
  }
  Router router_;
};

TEST_P(RouterTest, Matches) {
  const Case& k = GetParam();
  http::Context c(k.method, k.target, {}, "");
  // The context is passed to be written to: the parameters read further down come from this call.
  Router::Match m = router_.Find(c);
  if (k.route < 0) {
    EXPECT_EQ(m.handler, nullptr) << k.method << " " << k.target;
    // Tells a path that exists for other methods, the 405 of HTTP, from one that does not exist at
    // all, the 404.
    EXPECT_EQ(m.path_matched, k.path_matched);
    return;
  }
  // Must stop the test on null, as the next line dereferences the handler.
  ASSERT_NE(m.handler, nullptr) << k.method << " " << k.target;
  EXPECT_EQ(RouteOf(*m.handler, c), k.route) << k.method << " " << k.target;
  if (!k.param_name.empty()) {
    EXPECT_EQ(c.Param(k.param_name), k.param_value);
  }
  // An <int> segment reaches the handler as the integer the router read, and only such a one.
  if (k.param_name.ends_with("Id")) {
    // By the names in the patterns above: those with <int> end in "Id", while "search" and "*" do
    // not. A new integer parameter needs such a name to be checked here.
    EXPECT_EQ(c.IntParam(k.param_name), std::stoll(k.param_value)) << k.target;
  } else if (!k.param_name.empty()) {
    // Asking for an integer where the pattern declares none is a programming error, hence
    // logic_error, even if the text has digits.
    EXPECT_THROW(c.IntParam(k.param_name), std::logic_error) << k.target;
  }
}

// The literal parts match in any case, and one trailing slash is ignored, but parameters keep
// their case and their escapes: "L%D0%B0mp+X" arrives undecoded, and "AbC?x=1" without its query.
// HEAD finds the GET route. Integers must fit 64 signed bits: 9223372036854775807 matches, one
// more makes the path unknown instead of wrapping. "/docs" and "/docs/" both give the wildcard an
// empty value, and an empty segment is no integer.
INSTANTIATE_TEST_SUITE_P(
    Table, RouterTest,
    ::testing::Values(Case{"GET", "/api/v1/places", 0, false, "", ""},
                      Case{"GET", "/API/V1/Places/", 0, false, "", ""},
                      Case{"HEAD", "/api/v1/places", 0, false, "", ""},
                      Case{"POST", "/api/v1/places", 4, false, "", ""},
                      Case{"PATCH", "/api/v1/places", -1, true, "", ""},
                      Case{"GET", "/api/v1/places/tree", 1, false, "", ""},
                      Case{"GET", "/api/v1/places/42", 2, false, "placeId", "42"},
                      Case{"GET", "/api/v1/places/-7", 2, false, "placeId", "-7"},
                      Case{"GET", "/api/v1/places/+7", 2, false, "placeId", "+7"},
                      Case{"GET", "/api/v1/places/9223372036854775807", 2, false, "placeId",
                           "9223372036854775807"},
                      Case{"GET", "/api/v1/places/9223372036854775808", -1, false, "", ""},
                      Case{"GET", "/api/v1/places/-9223372036854775808", 2, false, "placeId",
                           "-9223372036854775808"},
                      Case{"GET", "/api/v1/places/99999999999999999999", -1, false, "", ""},
                      Case{"GET", "/api/v1/places/abc", -1, false, "", ""},
                      Case{"GET", "/api/v1/places/1e3", -1, false, "", ""},
                      Case{"GET", "/api/v1/places/-", -1, false, "", ""},
                      Case{"DELETE", "/api/v1/places/5", -1, true, "", ""},
                      Case{"GET", "/api/v1/places/5/nested/", 3, false, "parentPlaceId", "5"},
                      Case{"GET", "/api/v1/places//nested", -1, false, "", ""},
                      Case{"GET", "/api/v1/things/search/L%D0%B0mp+X", 5, false, "search",
                           "L%D0%B0mp+X"},
                      Case{"GET", "/api/v1/things/search/AbC?x=1", 5, false, "search", "AbC"},
                      Case{"GET", "/api/v1/things/notifications/expired", 7, false, "", ""},
                      Case{"GET", "/api/v1/things/notifications/12", 6, false, "thingId", "12"},
                      Case{"GET", "/api/v1/things/notifications/EXPIRED/", 7, false, "", ""},
                      Case{"GET", "/api/v1/things/notifications/12x", -1, false, "", ""},
                      Case{"GET", "/api/v1/places/tree/nested", -1, false, "", ""},
                      Case{"GET", "/docs/", 8, false, "*", ""},
                      Case{"GET", "/docs", 8, false, "*", ""},
                      Case{"GET", "/docs/index.html", 8, false, "*", "index.html"},
                      Case{"GET", "/DOCS/swagger-ui.css", 8, false, "*", "swagger-ui.css"},
                      Case{"GET", "/nothing", -1, false, "", ""}));

}  // namespace
}  // namespace cubbyhold::server
