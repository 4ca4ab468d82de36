/*
 * Serves one set of metrics in three forms behind basic authentication. MetricsHandler looks up
 * its dependencies once and returns a coroutine that checks the Authorization header before any
 * figure is read. ServeMetrics then picks the form from the Accept header and fills the context's
 * content type and body.
 */
#include "internal/server/metrics_page.h"

#include <memory>
#include <optional>
#include <string_view>

#include "internal/server/basic_auth.h"
#include "internal/server/registry.h"
#include "internal/services/env/env.h"
#include "internal/services/telemetry/telemetry.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::server {

namespace {

http::HandlerResult ServeMetrics(http::Context& c, const MetricsSources& sources,
                                 const services::workers::Lanes& lanes,
                                 prometheus::Registry& instruments) {
  const std::optional<std::string_view> accept = c.Get("Accept");
  // Calling an empty std::function throws, so a server without a database pool gets default
  // figures instead.
  const DbStats db = sources.db_stats ? sources.db_stats() : DbStats{};
  // With no Accept header both media types weigh 1, so neither ranks above the other and the page
  // falls through to HTML.
  if (accept != std::optional<std::string_view>("application/json") && WantsExposition(accept)) {
    c.content_type = kExpositionContentType;
    c.body = Exposition(
        {&instruments, &sources.request_metrics.registry()},
        {sources.metrics.OpenConnections(), db, lanes.QueueLength(), lanes.BusyThreads()});
    return std::nullopt;
  }
  Snapshot snapshot = Sample(sources.metrics, db);
  if (accept == std::optional<std::string_view>("application/json")) {
    c.Json(ToJson(snapshot));
  } else {
    c.content_type = "text/html; charset=utf-8";
    c.body = RenderHtml(snapshot);
  }
  return std::nullopt;
}

}  // namespace

http::Handler MetricsHandler(Registry& provider, MetricsSources sources) {
  auto& env = provider.EnvService();
  // Copies of the handler share this one BasicAuth and the one MetricsSources below.
  auto auth = std::make_shared<BasicAuth>(env.BasicAuthUser(), env.BasicAuthPassword());
  auto shared = std::make_shared<MetricsSources>(std::move(sources));
  // Lanes and instruments are captured by reference, so the provider's objects must outlive the
  // handler.
  auto& lanes = provider.Lanes();
  auto& instruments = provider.Telemetry().Registry();
  // The coroutine reads its captures through the closure, so the handler must stay alive until the
  // coroutine ends.
  return [auth, shared, &lanes,
          &instruments](http::Context& c) -> boost::asio::awaitable<http::HandlerResult> {
    if (!auth->Accepts(c.Get("Authorization"))) {
      BasicAuth::Refuse(c);
      co_return std::nullopt;
    }
    co_return ServeMetrics(c, *shared, lanes, instruments);
  };
}

}  // namespace cubbyhold::server
