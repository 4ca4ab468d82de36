#pragma once

// The API description document (Swagger 2.0) and its interactive viewer under /docs/.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/http/context.h"

namespace cubbyhold::server {

// The general information filled into the description template.
struct SwaggerInfo {
  std::string version;
  std::string host;
  std::string base_path;
  std::vector<std::string> schemes;
  std::string title;
  std::string description;
};

// The information this service publishes about itself.
const SwaggerInfo& DocsInfo();

// Fills the built-in template from DocsInfo(); cheap enough to run for every request.
base::Result<std::string> ProduceDocument();

// Answers a GET or HEAD of "/docs/" + rest: "doc.json" is the document, "index.html" the viewer
// page, "" redirects to the page, and any other name is one of the viewer's files or not found.
// Links and redirects carry the prefix the client sees: "/docs/", behind a proxy that sends a
// well-formed X-Forwarded-Prefix, that prefix in front of it.
http::HandlerResult ServeDocs(http::Context& c, std::string_view rest);

// A file built into the program.
struct EmbeddedFile {
  std::string_view name;
  std::string_view data;
};

// Built into the program by cmake/docs.cmake: the viewer's script, style and image files, the
// description template and our viewer page (both with "{{name}}" placeholders).
std::span<const EmbeddedFile> EmbeddedViewerFiles();
std::string_view EmbeddedDocumentTemplate();
std::string_view EmbeddedViewerPage();

}  // namespace cubbyhold::server
