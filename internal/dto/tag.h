#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "internal/base/json_text.h"
#include "internal/base/result.h"
#include "internal/dto/decode.h"

namespace cubbyhold::dto {

// Body of POST /api/v1/tags.
struct AddTagRequest {
  std::string Title;
  std::string Style;
};

// Body of PUT /api/v1/tags/:tagId.
struct UpdateTagRequest {
  std::string Title;
  std::string Style;
};

base::Result<void> Decode(const boost::json::object& object, AddTagRequest& out);
base::Result<void> Decode(const boost::json::object& object, UpdateTagRequest& out);
Validator Validate(const AddTagRequest& r);
Validator Validate(const UpdateTagRequest& r);

struct TagResponse {
  int64_t ID = 0;
  std::string Title;
  std::string Style;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// Never null: no tags is [].
struct TagsResponse {
  std::vector<TagResponse> Tags;
};

// Each answer's JSON text, written straight into one string (base::JsonText); Write puts one
// tag into a text being written.
void Write(base::JsonText& j, const TagResponse& r);
std::string ToJsonText(const TagResponse& r);
std::string ToJsonText(const TagsResponse& r);

}  // namespace cubbyhold::dto
