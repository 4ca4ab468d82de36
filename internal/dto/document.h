#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

// One document; exactly one of ThingID and PlaceID is set. Its file and preview are served by
// their own routes, never as public files.
struct DocumentResponse {
  int64_t ID = 0;
  std::optional<int64_t> ThingID;
  std::optional<int64_t> PlaceID;
  std::string Title;
  std::string ContentType;
  int64_t Size = 0;
  bool Preview = false;
  std::optional<std::string> PreviewProblem;
  std::string CreatedAt;
};

struct DocumentsResponse {
  std::vector<DocumentResponse> Documents;  // written as [] when empty
};

void Write(base::JsonText& j, const DocumentResponse& r);
std::string ToJsonText(const DocumentsResponse& r);

}  // namespace cubbyhold::dto
