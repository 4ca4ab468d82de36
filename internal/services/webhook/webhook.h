#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/base/result.h"

namespace boost::asio::ssl {
class context;
}

namespace cubbyhold::services::webhook {

// Where a webhook URL points: the connection's scheme, host and port, and the request target.
struct Target {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, "/" at least
};

// Reads an http or https URL with a host; the error says what is wrong with it.
base::Result<Target> ParseTarget(std::string_view url);

// The peer's answer to one POST: the status and its reason phrase, and the start of the body.
struct Answer {
  int status = 0;
  std::string reason;
  std::string body;  // at most kKeptBody bytes

  bool Accepted() const { return status >= 200 && status < 300; }
  // "200 OK", or for a refusal "403 Forbidden: " and the start of the body.
  std::string Text() const;
};

inline constexpr std::size_t kKeptBody = 200;

struct Options {
  std::chrono::milliseconds timeout{std::chrono::seconds(10)};  // the whole exchange
  bool allow_private = false;  // loopback, link-local and private addresses may be reached
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// Sends webhook POSTs: one request per connection, redirects never followed (a 3xx is the
// answer), certificates checked against the system's roots and the URL's host. Every address
// the host resolves to is checked when the connection is made, not only when the URL was
// stored, so a name that is later pointed at a private address (DNS rebinding) is refused.
class Client {
 public:
  explicit Client(Options options = {});

  bool AllowsPrivate() const { return options_.allow_private; }

  // Whether the URL may be stored: an error when it is not http(s) or its host resolves only to
  // private addresses (unless those are allowed). A host that does not resolve now passes.
  boost::asio::awaitable<base::Result<void>> Check(std::string url) const;

  // POSTs a JSON body. An error when no answer came (refused target, connection, TLS, time-out);
  // any HTTP answer, whatever its status, is the result.
  boost::asio::awaitable<base::Result<Answer>> Post(std::string url, std::string body,
                                                    Headers headers) const;

 private:
  Options options_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
};

}  // namespace cubbyhold::services::webhook
