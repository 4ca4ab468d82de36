/*
 * Writes a document as one JSON object with the same nine keys in the same order for each record.
 * The optional fields pass through OptionalInt and OptionalString, so their keys are written even
 * when no value is set.
 */
#include "internal/dto/document.h"

#include "internal/dto/list_text.h"

namespace cubbyhold::dto {

void Write(base::JsonText& j, const DocumentResponse& r) {
  j.BeginObject()
      .Key("id")
      .Int(r.ID)
      .Key("thing_id")
      .OptionalInt(r.ThingID)
      .Key("place_id")
      .OptionalInt(r.PlaceID)
      .Key("title")
      .String(r.Title)
      .Key("content_type")
      .String(r.ContentType)
      .Key("size")
      .Int(r.Size)
      .Key("preview")
      .Bool(r.Preview)
      .Key("preview_problem")
      .OptionalString(r.PreviewProblem)
      .Key("created_at")
      .String(r.CreatedAt)
      .EndObject();
}

std::string ToJsonText(const DocumentsResponse& r) {
  return ListText("documents", r.Documents, 256);
}

}  // namespace cubbyhold::dto
