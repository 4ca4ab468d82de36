/*
 * Decodes, validates and writes tags. The add and update requests have the same fields, so their
 * overloads only pass a record name to a shared template, which puts it into error texts and
 * failure fields. Answers share one Write, called once by RecordText or per item by ListText.
 */
#include "internal/dto/tag.h"

#include <boost/json.hpp>
#include <utility>

#include "internal/base/json_text.h"
#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

namespace {

// T needs string members Title and Style. A title of the wrong kind returns before the style is
// read; a bad style leaves the title already stored in out.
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

void Write(base::JsonText& j, const TagResponse& r) {
  j.BeginObject()
      .Key("id")
      .Int(r.ID)
      .Key("title")
      .String(r.Title)
      .Key("style")
      .String(r.Style)
      .Key("created_at")
      .String(r.CreatedAt)
      .Key("updated_at")
      .String(r.UpdatedAt)
      .EndObject();
}

std::string ToJsonText(const TagResponse& r) { return RecordText(r); }

std::string ToJsonText(const TagsResponse& r) { return ListText("tags", r.Tags, 128); }

}  // namespace cubbyhold::dto
