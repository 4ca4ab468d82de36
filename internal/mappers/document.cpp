/*
 * Copies documents, in their order, into the answer that lists them, with creation times as text.
 */
#include "internal/mappers/document.h"

#include "internal/helpers/time_text.h"

namespace cubbyhold::mappers {

dto::DocumentsResponse ToDocumentsResponse(const std::vector<models::Document>& documents) {
  dto::DocumentsResponse out;
  out.Documents.reserve(documents.size());
  for (const auto& d : documents) {
    // Filled by position: the order here must follow the response's member order.
    out.Documents.push_back({d.ID, d.ThingID, d.PlaceID, d.Title, d.ContentType, d.Size, d.Preview,
                             d.PreviewProblem, helpers::FormatTime(d.CreatedAt)});
  }
  return out;
}

}  // namespace cubbyhold::mappers
