#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cubbyhold::http {

// The failure a handler or layer returns; the server's one error handler renders it.
struct HttpError {
  int code = 500;
  std::string message;
};

using HandlerResult = std::optional<HttpError>;

// One request and the response being built for it. The server fills the request side from the
// wire and writes the response side back; handlers see nothing of the transport.
class Context {
 public:
  struct Header {
    std::string_view name;
    std::string_view value;
  };

  Context(std::string_view method, std::string_view target, std::vector<Header> headers,
          std::string_view body);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Request.
  std::string_view Method() const { return method_; }
  std::string_view Target() const { return target_; }  // as sent, query included
  std::string_view Path() const { return path_; }      // as sent, without the query
  std::string_view Body() const { return body_; }
  const std::vector<Header>& Headers() const { return headers_; }
  // The last value of the header, names compared without regard to case.
  std::optional<std::string_view> Get(std::string_view name) const;

  // Route parameters, undecoded, set by the router.
  void SetParams(std::vector<std::pair<std::string_view, std::string_view>> params) {
    params_ = std::move(params);
  }
  std::string_view Param(std::string_view name) const;
  // The parameter as a signed decimal 64-bit integer; the error text is the parser's.
  std::optional<int64_t> ParamInt(std::string_view name, std::string* error) const;

  // Request-local values.
  std::optional<std::string> timezone;        // "Timezone": the time-zone header's text
  std::shared_ptr<boost::json::object> user;  // "user": claims of the verified token
  int route = -1;  // the answering route, as the server numbers them, for its request counts

  // Response.
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> response_headers;

  void SetHeader(std::string name, std::string value);
  void AppendHeader(std::string name, std::string_view value);  // comma-joined, as Vary
  // Writes the value as JSON with "<", ">" and "&" escaped, status 200 unless already set.
  void Json(const boost::json::value& value);
  void Json(std::string serialized_json);

 private:
  std::string_view method_;
  std::string_view target_;
  std::string_view path_;
  std::vector<Header> headers_;
  std::string_view body_;
  std::vector<std::pair<std::string_view, std::string_view>> params_;
};

using Handler = std::function<boost::asio::awaitable<HandlerResult>(Context&)>;

// Serializes a JSON value the way every response does: no white space, and "<", ">", "&"
// written as \u003c, \u003e, \u0026 (they can only occur inside strings).
std::string SerializeJson(const boost::json::value& value);
// Appends serialized JSON text with "<", ">" and "&" escaped the same way.
void AppendEscapedJson(std::string& out, std::string_view json);

}  // namespace cubbyhold::http
