#pragma once

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <string>
#include <vector>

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

// Values are built with the given storage, so a large response can share one arena.
boost::json::value ToJson(const TagResponse& r, boost::json::storage_ptr sp = {});
boost::json::value ToJson(const TagsResponse& r);

}  // namespace cubbyhold::dto
