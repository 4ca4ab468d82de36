#include "internal/server/chain.h"

#include <chrono>
#include <exception>

#include "internal/base/text.h"
#include "internal/server/prometheus.h"
#include "internal/server/security_headers.h"
#include "internal/services/auth/auth.h"
#include "internal/services/auth/jwt.h"

namespace cubbyhold::server {

namespace asio = boost::asio;

Chain::Chain(std::string public_root, CORSConfig cors, ErrorHandler error_handler,
             std::string jwt_key)
    : static_files_(std::move(public_root)),
      cors_(cors),
      timezone_(middleware::timezone::New()),
      error_handler_(std::move(error_handler)),
      jwt_key_(std::move(jwt_key)) {}

asio::awaitable<void> Chain::Handle(http::Context& c, TokenMemo& memo) {
  // Public files come first: they need no token and carry no CORS headers.
  if (c.Method() == "GET" || c.Method() == "HEAD") {
    const bool gzip = AcceptsGzip(c.Get("Accept-Encoding"));
    if (auto file = static_files_.Find(c.Path(), gzip, c.Memory())) {
      c.route = kRouteStaticFile;
      AnswerWithFile(c, std::move(*file));
      SetPageHeaders(c, kAppPolicy);
      co_return;
    }
  }
  // A preflight request is answered by the CORS layer itself.
  if (cors_.Handle(c)) {
    c.route = kRoutePreflight;
    co_return;
  }

  // Whatever aborts a handler becomes a server error instead of ending the process.
  http::HandlerResult result;
  try {
    result = co_await Guarded(c, memo);
  } catch (const std::exception& e) {
    result = http::HttpError{500, e.what()};
  } catch (...) {
    result = http::HttpError{500, "unknown failure"};
  }
  if (result) co_await error_handler_(c, std::move(*result));
}

asio::awaitable<bool> Chain::RefusesUnread(http::Context& c, TokenMemo& memo) {
  // Public files and preflights are never refused: they take the usual way, body and all.
  const bool get = c.Method() == "GET" || c.Method() == "HEAD";
  if (get && static_files_.Find(c.Path(), false, c.Memory())) co_return false;
  if (cors_.Handle(c)) co_return false;
  http::HandlerResult refusal;
  const http::Handler* handler = nullptr;
  try {
    refusal = Admit(c, handler, memo);
  } catch (const std::exception&) {
    // What aborts a layer is the recovery's to answer, on the usual way.
    co_return false;
  }
  if (!refusal) co_return false;
  co_await error_handler_(c, std::move(*refusal));
  co_return true;
}

asio::awaitable<http::HandlerResult> Chain::Guarded(http::Context& c, TokenMemo& memo) {
  timezone_(c);
  const http::Handler* handler = nullptr;
  if (auto refusal = Admit(c, handler, memo)) co_return refusal;
  co_return co_await (*handler)(c);
}

http::HandlerResult Chain::Admit(http::Context& c, const http::Handler*& handler,
                                 TokenMemo& memo) const {
  if (base::IStartsWith(c.Path(), "/api")) {
    if (auto failure = VerifyToken(c, memo)) return failure;
  }
  Router::Match match = routes_.Find(c);
  c.route = match.route;
  if (!match.handler) {
    if (match.path_matched) return http::HttpError{405, "Method Not Allowed"};
    return http::HttpError{404, "Cannot " + std::string(c.Method()) + " " + std::string(c.Path())};
  }
  handler = match.handler;
  return std::nullopt;
}

http::HandlerResult Chain::VerifyToken(http::Context& c, TokenMemo& memo) const {
  // The login itself, and methods no route of the group answers, go unchecked.
  if (c.Path() == "/api/v1/auth/login") return std::nullopt;
  const std::string_view m = c.Method();
  if (m != "GET" && m != "HEAD" && m != "POST" && m != "PUT" && m != "DELETE") return std::nullopt;
  // Two credentials are one too many: a proxy and this server could each read another one.
  std::size_t credentials = 0;
  for (const auto& h : c.Headers()) credentials += base::IEquals(h.name, "Authorization") ? 1 : 0;
  auto token =
      services::auth::ExtractBearer(credentials > 1 ? std::nullopt : c.Get("Authorization"));
  if (!token) return http::HttpError{403, token.error().message};
  const auto now = std::chrono::system_clock::now();
  const int64_t second = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (memo.claims && memo.second == second && memo.token == *token) {
    c.user = memo.claims;
    return std::nullopt;
  }
  auto claims = services::auth::VerifyToken(*token, jwt_key_, now);
  if (!claims) return http::HttpError{403, claims.error().message};
  c.user = std::make_shared<boost::json::object>(std::move(*claims));
  memo.token.assign(*token);
  memo.second = second;
  memo.claims = c.user;
  return std::nullopt;
}

}  // namespace cubbyhold::server
