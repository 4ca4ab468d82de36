#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/server/metrics.h"
#include "internal/server/router.h"

namespace prometheus {
class Counter;
class Histogram;
class Registry;
}  // namespace prometheus

namespace cubbyhold::server {

// The weight an Accept header gives a media type: the q-value of the most specific range that
// matches it (type/subtype over type/* over */*), 0 when none does, 1 without a header.
double AcceptQuality(std::optional<std::string_view> accept, std::string_view media_type);

// True when the Accept header ranks Prometheus's text format (text/plain, or OpenMetrics,
// which a scraper also takes the text format for) above HTML.
bool WantsExposition(std::optional<std::string_view> accept);

// Requests that no registered route answered keep labels of their own.
inline constexpr int kRouteUnmatched = -1;
inline constexpr int kRouteStaticFile = -2;
inline constexpr int kRoutePreflight = -3;

// Counts requests by route pattern, method and status class, and times them by route. The
// series of every route are made when the routes are known, so that a request only indexes
// and adds.
class RequestMetrics {
 public:
  RequestMetrics();
  ~RequestMetrics();
  RequestMetrics(const RequestMetrics&) = delete;
  RequestMetrics& operator=(const RequestMetrics&) = delete;

  prometheus::Registry& registry() { return *registry_; }

  void AddRoutes(const std::vector<Router::Entry>& routes);
  // route: an index of AddRoutes' list, or one of the kRoute codes above.
  void Observe(int route, std::string_view method, int status, double seconds);

 private:
  struct Series {
    std::array<prometheus::Counter*, 5> by_class{};  // 1xx first
  };
  struct Route {
    std::vector<std::pair<std::string, Series>> methods;  // the route's method, HEAD for GET
    prometheus::Histogram* duration = nullptr;
  };
  Route MakeRoute(std::string_view pattern, const std::vector<std::string>& methods);

  std::unique_ptr<prometheus::Registry> registry_;
  std::vector<Route> routes_;
  std::array<Route, 3> unrouted_;  // by -code - 1
};

// What the exposition samples besides the registry, at the time of the scrape.
struct ExpositionInputs {
  int64_t open_connections = 0;
  DbStats db;
  int64_t worker_queue = 0;
  int64_t busy_workers = 0;
};

// The registries and the process's figures in the Prometheus text format 0.0.4.
std::string Exposition(const std::vector<prometheus::Registry*>& registries,
                       const ExpositionInputs& inputs);

inline constexpr const char* kExpositionContentType = "text/plain; version=0.0.4; charset=utf-8";

}  // namespace cubbyhold::server
