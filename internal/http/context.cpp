#include "internal/http/context.h"

#include <unistd.h>

#include <boost/json.hpp>
#include <charconv>

#include "internal/helpers/text.h"

namespace cubbyhold::http {

FileBody::FileBody(FileBody&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

FileBody& FileBody::operator=(FileBody&& other) noexcept {
  if (this != &other) {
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
      params_(memory) {
  path_ = target_.substr(0, target_.find('?'));
}

Context::~Context() = default;

std::optional<std::string_view> Context::Get(std::string_view name) const {
  std::optional<std::string_view> found;
  for (const auto& h : headers_) {
    if (helpers::IEquals(h.name, name)) found = h.value;
  }
  return found;
}

std::string_view Context::Param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return v;
  }
  return {};
}

std::optional<int64_t> Context::ParamInt(std::string_view name, std::string* error) const {
  std::string_view text = Param(name);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (text.empty() || ec != std::errc{} || end != digits.data() + digits.size()) {
    if (error) {
      *error = "strconv.ParseInt: parsing \"" + std::string(text) + "\": " +
               (ec == std::errc::result_out_of_range ? "value out of range" : "invalid syntax");
    }
    return std::nullopt;
  }
  return value;
}

void Context::SetHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : response_headers) {
    if (helpers::IEquals(k, name)) {
      v = value;
      return;
    }
  }
  response_headers.emplace_back(name, value);
}

void Context::AppendHeader(std::string_view name, std::string_view value) {
  for (auto& [k, v] : response_headers) {
    if (helpers::IEquals(k, name)) {
      if (!v.empty()) v += ", ";
      v += value;
      return;
    }
  }
  response_headers.emplace_back(name, value);
}

void Context::Json(const boost::json::value& value) { Json(SerializeJson(value)); }

void Context::Json(std::string serialized_json) {
  content_type = "application/json";
  body = std::move(serialized_json);
}

void AppendEscapedJson(std::string& out, std::string_view json) {
  for (char c : json) {
    switch (c) {
      case '<':
        out += "\\u003c";
        break;
      case '>':
        out += "\\u003e";
        break;
      case '&':
        out += "\\u0026";
        break;
      default:
        out += c;
    }
  }
}

std::string SerializeJson(const boost::json::value& value) {
  std::string raw = boost::json::serialize(value);
  if (raw.find_first_of("<>&") == std::string::npos) return raw;
  std::string out;
  out.reserve(raw.size() + raw.size() / 8);
  AppendEscapedJson(out, raw);
  return out;
}

}  // namespace cubbyhold::http
