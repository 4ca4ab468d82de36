#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "internal/models/timestamp.h"

namespace cubbyhold::models {

// A file kept beside the photographs of a thing or a place, stored as it was uploaded.
struct Document {
  int64_t ID = 0;
  std::optional<int64_t> ThingID;  // exactly one of the two is set
  std::optional<int64_t> PlaceID;
  std::string Title;
  std::string File;         // its hidden name below the public web directory
  std::string ContentType;  // judged by its bytes
  int64_t Size = 0;
  bool Preview = false;                       // a picture of a PDF's first page is stored beside it
  std::optional<std::string> PreviewProblem;  // why a PDF has none
  Timestamp CreatedAt;
};

// A document to insert.
struct AddDocumentRequest {
  std::optional<int64_t> ThingID;
  std::optional<int64_t> PlaceID;
  std::string Title;
  std::string File;
  std::string ContentType;
  int64_t Size = 0;
  bool Preview = false;
  std::optional<std::string> PreviewProblem;
};

}  // namespace cubbyhold::models
