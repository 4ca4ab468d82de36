/*
 * Implements the request and response object that handlers work on, and the owner of a file
 * descriptor used as a body. The request side is held as views, so the buffers behind method,
 * target, headers and body must outlive the Context. Header names are matched without regard to
 * case, while route parameters need the exact name.
 */
#include "internal/http/context.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <stdexcept>

#include "internal/base/json_text.h"
#include "internal/base/text.h"

namespace cubbyhold::http {

FileBody::FileBody(FileBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileBody& FileBody::operator=(FileBody&& other) noexcept {
  if (this != &other) {
    // The descriptor held so far is closed before the new one is taken; the self-check above keeps
    // an object from closing its own.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = other.size_;
  }
  return *this;
}

FileBody::~FileBody() {
  if (fd_ >= 0) ::close(fd_);
}

Context::Context(std::string_view method, std::string_view target, std::vector<Header> headers,
                 std::string_view body)
    : Context(std::pmr::get_default_resource(), method, target,
              std::pmr::vector<Header>(headers.begin(), headers.end()), body) {}

Context::Context(std::pmr::memory_resource* memory, std::string_view method,
                 std::string_view target, std::pmr::vector<Header> headers, std::string_view body)
    : response_headers(memory),
      method_(method),
      target_(target),
      headers_(std::move(headers), memory),
      body_(body),
      params_(memory),
      int_params_(memory) {
  // Without a "?" find gives npos and substr keeps the whole target; "/a?b=1" gives "/a".
  path_ = target_.substr(0, target_.find('?'));
}

Context::~Context() = default;

std::optional<std::string_view> Context::Get(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& h : headers_) {
    // The loop runs on after a match, so the last of repeated headers wins.
    if (base::IEquals(h.name, name)) found = h.value;
  }
  return found;
}

std::string_view Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

int64_t Context::IntParam(std::string_view name) const {
  for (const auto& [k, v] : int_params_) {
    if (k == name) return v;
  }
  throw std::logic_error("the route has no integer parameter " + std::string(name));
}

void Context::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : response_headers) {
    if (base::IEquals(k, name)) {
      v = value;
      return;
    }
  }
  response_headers.emplace_back(name, value);
}

// Adding "Accept" to a header holding "Origin" gives "Origin, Accept"; an empty value gets no
// separator before the addition.
void Context::AppendHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : response_headers) {
    if (base::IEquals(k, name)) {
      if (!v.empty()) v += ", ";
      v += value;
      return;
    }
  }
  response_headers.emplace_back(name, value);
}

void Context::Json(const boost::json::value& value) { Json(base::SerializeJson(value)); }

void Context::Json(std::string serialized_json) {
  content_type = "application/json";
  body = std::move(serialized_json);
}

}  // namespace cubbyhold::http
