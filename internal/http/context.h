#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/json/fwd.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/models/request_locals.h"

namespace cubbyhold::http {

// The failure a handler or layer returns; the server's one error handler renders it.
struct HttpError {
  int code = 500;
  std::string message;
};

using HandlerResult = std::optional<HttpError>;

// A response body sent from an open file instead of memory, so that a public file or a
// photograph reaches a client without a copy of its own. Owns the descriptor.
class FileBody {
 public:
  FileBody(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  FileBody(FileBody&& other) noexcept;
  FileBody& operator=(FileBody&& other) noexcept;
  FileBody(const FileBody&) = delete;
  FileBody& operator=(const FileBody&) = delete;
  ~FileBody();

  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// Hands one piece of a produced body to the connection; resumes once the piece is on its way,
// so a slow client slows the producer. False: the client is gone, stop producing.
using ChunkWriter = std::function<boost::asio::awaitable<bool>(std::string_view)>;
// Makes a body while it is sent (chunked transfer coding), for answers too large to hold.
// True when the body is complete; false ends the connection without the last chunk, so the
// client sees a broken transfer instead of a short one.
using BodyProducer = std::function<boost::asio::awaitable<bool>(ChunkWriter&)>;

// One request and the response being built for it. The server fills the request side from the
// wire and writes the response side back; handlers see nothing of the transport. The request-
// local values (time zone, token claims) are its RequestLocals.
class Context : public models::RequestLocals {
 public:
  struct Header {
    std::string_view name;
    std::string_view value;
  };

  Context(std::string_view method, std::string_view target, std::vector<Header> headers,
          std::string_view body);
  // What the context keeps for its request (header views, route parameters, response headers)
  // takes memory from `memory`, so that a server can give each request an arena.
  Context(std::pmr::memory_resource* memory, std::string_view method, std::string_view target,
          std::pmr::vector<Header> headers, std::string_view body);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Request.
  std::string_view Method() const { return method_; }
  std::string_view Target() const { return target_; }  // as sent, query included
  std::string_view Path() const { return path_; }      // as sent, without the query
  std::string_view Body() const { return body_; }
  const std::pmr::vector<Header>& Headers() const { return headers_; }
  // The last value of the header, names compared without regard to case.
  std::optional<std::string_view> Get(std::string_view name) const;

  // The memory of the request: what is taken from it lives until the request is answered.
  std::pmr::memory_resource* Memory() const { return headers_.get_allocator().resource(); }

  // Route parameters, undecoded, set by the router; those of "<int>" segments also as the
  // integer the router read, so a handler never parses them again.
  using Params = std::pmr::vector<std::pair<std::string_view, std::string_view>>;
  using IntParams = std::pmr::vector<std::pair<std::string_view, int64_t>>;
  void SetParams(Params params, IntParams ints = {}) {
    params_ = std::move(params);
    int_params_ = std::move(ints);
  }
  std::string_view Param(std::string_view name) const;
  // The integer of an "<int>" segment of the route. Asking for one the route does not have is a
  // fault of the route table: it throws std::logic_error, answered 500 by the recovery layer.
  int64_t IntParam(std::string_view name) const;

  // The answering route, as the server numbers them, for its request counts.
  int route = -1;
  // The address of the connection's other end, set by the server; unspecified when it could
  // not be read.
  boost::asio::ip::address peer;

  // Response.
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<FileBody> file;  // when set, the body is this file and `body` stays empty
  std::pmr::vector<std::pair<std::pmr::string, std::pmr::string>> response_headers;
  // When set, the body is produced while it is sent and `body` is ignored.
  BodyProducer producer;

  void SetHeader(std::string_view name, std::string_view value);
  void AppendHeader(std::string_view name, std::string_view value);  // comma-joined, as Vary
  // Writes the value as JSON with "<", ">" and "&" escaped, status 200 unless already set.
  void Json(const boost::json::value& value);
  void Json(std::string serialized_json);

 private:
  std::string_view method_;
  std::string_view target_;
  std::string_view path_;
  std::pmr::vector<Header> headers_;
  std::string_view body_;
  Params params_;
  IntParams int_params_;
};

using Handler = std::function<boost::asio::awaitable<HandlerResult>(Context&)>;

}  // namespace cubbyhold::http
