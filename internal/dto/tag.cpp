#include "internal/dto/tag.h"

#include <boost/json.hpp>
#include <utility>

namespace cubbyhold::dto {

namespace {

template <class T>
base::Result<void> DecodeTag(const boost::json::object& object, std::string_view record, T& out) {
  ObjectReader reader(object, record);
  if (auto r = reader.Text("title", out.Title); !r) return r;
  return reader.Text("style", out.Style);
}

template <class T>
Validator ValidateTag(const T& r, const std::string& record) {
  Validator v;
  v.Required(record + ".Title", !r.Title.empty());
  v.Required(record + ".Style", !r.Style.empty());
  return v;
}

}  // namespace

base::Result<void> Decode(const boost::json::object& object, AddTagRequest& out) {
  return DecodeTag(object, "AddTagRequest", out);
}

base::Result<void> Decode(const boost::json::object& object, UpdateTagRequest& out) {
  return DecodeTag(object, "UpdateTagRequest", out);
}

Validator Validate(const AddTagRequest& r) { return ValidateTag(r, "AddTagRequest"); }

Validator Validate(const UpdateTagRequest& r) { return ValidateTag(r, "UpdateTagRequest"); }

boost::json::value ToJson(const TagResponse& r, boost::json::storage_ptr sp) {
  boost::json::object o(std::move(sp));
  o.reserve(5);
  o.emplace("id", r.ID);
  o.emplace("title", r.Title);
  o.emplace("style", r.Style);
  o.emplace("created_at", r.CreatedAt);
  o.emplace("updated_at", r.UpdatedAt);
  return o;
}

boost::json::value ToJson(const TagsResponse& r) {
  boost::json::array tags;
  tags.reserve(r.Tags.size());
  for (const auto& t : r.Tags) tags.push_back(ToJson(t, tags.storage()));
  boost::json::object o;
  o.emplace("tags", std::move(tags));
  return o;
}

}  // namespace cubbyhold::dto
