#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "internal/http/context.h"
#include "internal/middleware/timezone/timezone.h"
#include "internal/server/cors.h"
#include "internal/server/router.h"
#include "internal/server/static_files.h"

namespace cubbyhold::server {

using ErrorHandler = std::function<boost::asio::awaitable<void>(http::Context&, http::HttpError)>;

// The token a connection's last request was admitted with. The check of a token depends on the
// clock only through the whole second, so the same token in the same second is admitted again
// without its signature and claims being worked out anew: a keep-alive client's requests
// mostly are. One per connection, whose requests use it one after the other.
struct TokenMemo {
  std::string token;
  int64_t second = 0;
  std::shared_ptr<boost::json::object> claims;  // null: nothing admitted yet
};

// What every request goes through, in order: the public files, the CORS layer, then, with
// whatever aborts them turned into a server error, the time zone, the token layer, the router
// and the route's handler; a failure on the way is answered by the error handler.
class Chain {
 public:
  Chain(std::string public_root, CORSConfig cors, ErrorHandler error_handler, std::string jwt_key);

  // Runs one request through the chain; the response is left in c.
  boost::asio::awaitable<void> Handle(http::Context& c, TokenMemo& memo);
  // Decides from the request's head alone (c has no body yet) whether the chain refuses it
  // whatever its body: a token failure, no route, a wrong method. The refusal is then left in
  // c exactly as Handle would have made it, and the body need not be read at all.
  boost::asio::awaitable<bool> RefusesUnread(http::Context& c, TokenMemo& memo);

  Router& routes() { return routes_; }
  const ErrorHandler& error_handler() const { return error_handler_; }

 private:
  boost::asio::awaitable<http::HandlerResult> Guarded(http::Context& c, TokenMemo& memo);
  // The token layer and the router, which look at the head of a request only: its handler, or
  // why it is refused.
  http::HandlerResult Admit(http::Context& c, const http::Handler*& handler, TokenMemo& memo) const;
  http::HandlerResult VerifyToken(http::Context& c, TokenMemo& memo) const;

  StaticFiles static_files_;
  CORS cors_;
  middleware::timezone::Layer timezone_;
  Router routes_;
  ErrorHandler error_handler_;
  std::string jwt_key_;
};

}  // namespace cubbyhold::server
