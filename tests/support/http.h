#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cubbyhold::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 0;
  HeaderList headers;  // in the order received
  std::string body;

  // The first header of that name, compared without regard to case.
  std::optional<std::string> Header(std::string_view name) const;
  // Every header of that name, in order.
  std::vector<std::string> Headers(std::string_view name) const;
};

// A blocking HTTP/1.1 client for one server on 127.0.0.1. Requests share one kept-alive
// connection, opened on first use and again after the server closed it. Every exchange has a
// time limit, so a server that hangs fails the test instead of stalling it.
class HttpClient {
 public:
  explicit HttpClient(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Sends the request as given (Host is added when missing; Content-Length whenever there is
  // a body or the method usually carries one) and reads one response. Throws
  // std::runtime_error when the exchange fails.
  Response Do(std::string_view method, std::string_view target, HeaderList headers = {},
              std::string body = {});
  Response Get(std::string_view target, HeaderList headers = {}) {
    return Do("GET", target, std::move(headers));
  }

  // A request with a JSON body and, when given, a bearer token.
  Response Json(std::string_view method, std::string_view target, std::string_view json,
                std::string_view token = {}, HeaderList headers = {});

  // On a connection of its own: writes the bytes as they are, then reads until the server
  // closes the connection or the time limit passes, and returns everything read. With
  // half_close the sending side is shut down after writing.
  std::string Raw(std::string_view bytes,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3),
                  bool half_close = false);

  // Closes the kept-alive connection; the next request opens a new one.
  void Disconnect();
  bool Connected() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Parses a response body as JSON; throws on malformed text.
boost::json::value Json(std::string_view body);

// "Bearer <token>" as an Authorization header.
std::pair<std::string, std::string> Bearer(std::string_view token);
// Basic authentication as an Authorization header.
std::pair<std::string, std::string> Basic(std::string_view user, std::string_view password);

}  // namespace cubbyhold::testing
