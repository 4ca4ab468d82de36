/*
 * Exercises the choice between metrics text and a web page by Accept header, the counting of
 * requests per route, and the format of an access log line. AcceptQuality gives the weight of one
 * media type, and WantsExposition is checked on the resulting preference. Counts travel from
 * RequestMetrics through its registry into the text that Exposition writes. Routes have to be
 * added before requests are observed, because a request names its route by position in the added
 * list.
 */
#include "internal/server/prometheus.h"

#include <gtest/gtest.h>
#include <prometheus/registry.h>

#include <optional>
#include <string>

#include "internal/server/access_log.h"

namespace server = cubbyhold::server;

namespace {

// Prometheus 2's own scrape header, then what browsers and tools send.
constexpr const char* kPrometheusAccept =
    "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
    "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";
constexpr const char* kBrowserAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,*/*;q=0.8";

TEST(Prometheus, AcceptQuality) {
  struct Case {
    std::optional<std::string> accept;
    const char* type;
    double want;
  } cases[] = {
      {std::nullopt, "text/html", 1},
      {"", "text/html", 0},
      {"text/plain", "text/plain", 1},
      {"TEXT/Plain", "text/plain", 1},
      {"text/plain", "text/html", 0},
      {"text/*;q=0.3, */*;q=0.9", "text/html", 0.3},  // the more specific range decides
      {"text/*;q=0.3, text/html;q=0.7", "text/html", 0.7},
      {"*/*;q=0.1", "application/openmetrics-text", 0.1},
      {"text/plain;version=0.0.4;q=0.5", "text/plain", 0.5},
      {"text/plain; q=1.000", "text/plain", 1},
      {"text/plain;q=0", "text/plain", 0},
      {"text/plain;q=2, text/*;q=0.2", "text/plain", 0.2},  // an invalid weight drops the range
      {"text/plain;q=0.1234", "text/plain", 0},
      {"text/plain;q=1.5", "text/plain", 0},
      {"text/plain;q=abc", "text/plain", 0},
      {"text/plain;q=0.5;ext=1", "text/plain", 0.5},
      {kPrometheusAccept, "application/openmetrics-text", 1},
      {kPrometheusAccept, "text/plain", 0.5},
      {kPrometheusAccept, "text/html", 0.1},
      {kBrowserAccept, "text/html", 1},
      {kBrowserAccept, "text/plain", 0.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept.value_or("(none)") + " / " + c.type);
    // Built in two steps so that an absent header stays nullopt and does not turn into an empty
    // string, which has a different result.
    std::optional<std::string_view> accept;
    if (c.accept) accept = *c.accept;
    EXPECT_DOUBLE_EQ(server::AcceptQuality(accept, c.type), c.want);
  }
}

TEST(Prometheus, WantsExposition) {
  struct Case {
    std::optional<std::string> accept;
    bool want;
  } cases[] = {
      {std::nullopt, false},
      {"*/*", false},
      {"application/json", false},
      {kBrowserAccept, false},
      {"text/html;q=0.5, text/plain", true},
      {"text/html, text/plain", false},  // a tie keeps the page
      {"text/plain", true},
      {"application/openmetrics-text", true},
      {"text/plain;q=0", false},
      {kPrometheusAccept, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept.value_or("(none)"));
    std::optional<std::string_view> accept;
    if (c.accept) accept = *c.accept;
    EXPECT_EQ(server::WantsExposition(accept), c.want);
  }
}

TEST(Prometheus, RequestsCountUnderTheirRoutePattern) {
  server::RequestMetrics m;
  // The positions in this list, 0 and 1, are the route numbers passed to Observe below.
  m.AddRoutes({{"GET", "/api/v1/places/:placeId<int>"}, {"POST", "/api/v1/places"}});
  m.Observe(0, "GET", 200, 0.002);
  // A HEAD request uses the GET route's number but keeps its own method label. The duration
  // histogram has no method label, so it counts this request and the GET before it together as 2.
  m.Observe(0, "HEAD", 404, 0.001);
  // Histogram buckets are cumulative: 0.3 seconds exceeds 0.25, leaving that bucket at 0, and is
  // the 1 in the bucket up to 0.5.
  m.Observe(1, "POST", 503, 0.3);
  m.Observe(server::kRouteUnmatched, "BREW", 404, 0.0001);  // an unknown method is "other"
  m.Observe(server::kRouteStaticFile, "GET", 200, 0.0001);
  const std::string text = server::Exposition({&m.registry()}, {});
  for (
      const char* line : {
          R"(cubbyhold_http_requests_total{method="GET",route="/api/v1/places/:placeId<int>",status_class="2xx"} 1)",
          R"(cubbyhold_http_requests_total{method="HEAD",route="/api/v1/places/:placeId<int>",status_class="4xx"} 1)",
          R"(cubbyhold_http_requests_total{method="POST",route="/api/v1/places",status_class="5xx"} 1)",
          R"(cubbyhold_http_requests_total{method="other",route="unmatched",status_class="4xx"} 1)",
          R"(cubbyhold_http_requests_total{method="GET",route="static file",status_class="2xx"} 1)",
          R"(cubbyhold_http_request_duration_seconds_count{route="/api/v1/places/:placeId<int>"} 2)",
          R"(cubbyhold_http_request_duration_seconds_bucket{route="/api/v1/places",le="0.25"} 0)",
          R"(cubbyhold_http_request_duration_seconds_bucket{route="/api/v1/places",le="0.5"} 1)",
          "# TYPE process_cpu_seconds_total counter",
          "# TYPE process_open_fds gauge",
          "cubbyhold_build_info{commit=",
      }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text.substr(0, 2000);
  }
  // Clients can send any word as a method, and using it as a label would let the number of series
  // grow without bound.
  EXPECT_EQ(text.find("BREW"), std::string::npos);
}

// The path is quoted in each row, but the method only when it is empty. Inside the quotes, quote
// and backslash get a backslash, while control bytes and bytes above 0x7F become \x escapes; a
// space stays as it is.
TEST(AccessLog, FormatsOneLogfmtLine) {
  using namespace std::chrono;
  const auto at = sys_days{year{2026} / 12 / 21} + hours(10) + milliseconds(123);
  struct Case {
    const char* method;
    const char* target;
    const char* want;
  } cases[] = {
      {"GET", "/api/v1/places?x=1",
       "time=2026-12-21T10:00:00.123Z remote=127.0.0.1:50412 method=GET "
       "path=\"/api/v1/places?x=1\" status=200 bytes=1234 duration_us=456\n"},
      {"GET", "/a\"b\\c\x01\xc3\xa9 d",
       "time=2026-12-21T10:00:00.123Z remote=127.0.0.1:50412 method=GET "
       "path=\"/a\\\"b\\\\c\\x01\\xc3\\xa9 d\" status=200 bytes=1234 duration_us=456\n"},
      {"", "",
       "time=2026-12-21T10:00:00.123Z remote=127.0.0.1:50412 method=\"\" path=\"\" status=200 "
       "bytes=1234 duration_us=456\n"},
  };
  for (const Case& c : cases) {
    // Milliseconds are converted to the system clock's own duration, which the log entry takes.
    // The output is again cut to three decimals, .123.
    EXPECT_EQ(server::FormatAccessLine({time_point_cast<system_clock::duration>(at),
                                        "127.0.0.1:50412", c.method, c.target, 200, 1234, 456}),
              c.want);
  }
}

}  // namespace
