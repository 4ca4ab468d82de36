#include "internal/server/docs.h"

#include <algorithm>
#include <boost/json.hpp>
#include <optional>

#include "internal/base/text.h"
#include "internal/server/security_headers.h"

namespace cubbyhold::server {

namespace {

constexpr std::string_view kRoutePrefix = "/docs/";

// Replaces every "{{name}}" in text by value(name). Both templates are built into the program,
// so a placeholder without a value is a fault of the build, answered as a server error.
template <class Lookup>
base::Result<std::string> Fill(std::string_view text, Lookup value) {
  std::string out;
  out.reserve(text.size() + 256);
  for (;;) {
    const size_t open = text.find("{{");
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return base::MakeError("unterminated placeholder in a built-in template");
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    std::optional<std::string> filled = value(name);
    if (!filled) {
      return base::MakeError("unknown placeholder in a built-in template: " + std::string(name));
    }
    out.append(text.substr(0, open));
    out.append(*filled);
    text.remove_prefix(close + 2);
  }
  out.append(text);
  return out;
}

// The contents of a JSON string literal holding s, without the quotes.
std::string JsonStringContents(std::string_view s) {
  std::string quoted = boost::json::serialize(boost::json::string_view(s.data(), s.size()));
  return quoted.substr(1, quoted.size() - 2);
}

bool IsPlainPathChar(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
         ch == '-' || ch == '.' || ch == '_' || ch == '~' || ch == '/';
}

// One comma-separated part of X-Forwarded-Prefix, without its trailing "/", when it is a plain
// absolute path. Anything else (a scheme, "//host", dot segments, escapes, white space inside,
// control characters) could point the viewer's links and redirect elsewhere, so it is refused.
std::optional<std::string_view> PlainPathPart(std::string_view part) {
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  if (part.empty() || part.front() != '/' || part.starts_with("//")) return std::nullopt;
  if (!std::all_of(part.begin(), part.end(), IsPlainPathChar)) return std::nullopt;
  std::string_view segments = part.substr(1);
  for (;;) {
    const size_t slash = segments.find('/');
    const std::string_view segment = segments.substr(0, slash);
    if (segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    segments.remove_prefix(slash + 1);
  }
  while (!part.empty() && part.back() == '/') part.remove_suffix(1);
  return part;
}

// The prefix under which the client sees the viewer, worked out anew for every request: a
// proxy may serve the same process under several prefixes.
std::string DocsPrefix(const http::Context& c) {
  std::string forwarded;
  for (const auto& header : c.Headers()) {
    if (!base::IEquals(header.name, "X-Forwarded-Prefix")) {
      continue;
    }
    std::string_view rest = header.value;
    for (;;) {
      const size_t comma = rest.find(',');
      const std::optional<std::string_view> part = PlainPathPart(rest.substr(0, comma));
      if (!part) return std::string(kRoutePrefix);
      forwarded.append(*part);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return forwarded.append(kRoutePrefix);
}

base::Result<std::string> ViewerPage(const std::string& prefix) {
  // The prefix holds only plain path characters; escaping still keeps the page sound should
  // that rule ever widen.
  const std::string escaped_prefix = base::HtmlEscape(prefix);
  const std::string escaped_url = base::HtmlEscape(prefix + "doc.json");
  return Fill(EmbeddedViewerPage(), [&](std::string_view name) -> std::optional<std::string> {
    if (name == "prefix") return escaped_prefix;
    if (name == "url") return escaped_url;
    return std::nullopt;
  });
}

std::string_view ContentTypeOf(std::string_view name) {
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".png")) return "image/png";
  return "application/octet-stream";
}

http::HandlerResult Answer(http::Context& c, std::string content_type,
                           base::Result<std::string> body) {
  if (!body) return http::HttpError{500, body.error().message};
  c.status = 200;
  c.content_type = std::move(content_type);
  c.body = std::move(*body);
  SetPageHeaders(c, kDocsPolicy);
  return std::nullopt;
}

}  // namespace

const SwaggerInfo& DocsInfo() {
  static const SwaggerInfo info{
      .version = "1.0",
      .host = "",
      .base_path = "",
      .schemes = {},
      .title = "Cubbyhold API",
      .description = "",
  };
  return info;
}

base::Result<std::string> ProduceDocument() {
  const SwaggerInfo& info = DocsInfo();
  return Fill(EmbeddedDocumentTemplate(), [&](std::string_view name) -> std::optional<std::string> {
    if (name == "schemes") {
      boost::json::array schemes;
      for (const auto& s : info.schemes) schemes.emplace_back(s);
      return boost::json::serialize(schemes);
    }
    if (name == "description") return JsonStringContents(info.description);
    if (name == "title") return JsonStringContents(info.title);
    if (name == "version") return JsonStringContents(info.version);
    if (name == "host") return JsonStringContents(info.host);
    if (name == "basePath") return JsonStringContents(info.base_path);
    return std::nullopt;
  });
}

http::HandlerResult ServeDocs(http::Context& c, std::string_view rest) {
  const std::string prefix = DocsPrefix(c);
  if (rest.empty()) {
    c.status = 301;
    c.SetHeader("Location", prefix + "index.html");
    c.SetHeader("X-Content-Type-Options", "nosniff");
    return std::nullopt;
  }
  if (rest == "doc.json") return Answer(c, "application/json", ProduceDocument());
  if (rest == "index.html") return Answer(c, "text/html", ViewerPage(prefix));
  const auto files = EmbeddedViewerFiles();
  const auto file = std::find_if(files.begin(), files.end(),
                                 [&](const EmbeddedFile& f) { return f.name == rest; });
  if (file == files.end()) {
    return http::HttpError{404, "Cannot " + std::string(c.Method()) + " " + std::string(c.Path())};
  }
  return Answer(c, std::string(ContentTypeOf(file->name)), std::string(file->data));
}

}  // namespace cubbyhold::server
