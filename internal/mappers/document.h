/*
 * Declares the mapping from a list of documents to its answer.
 */
#pragma once

#include <vector>

#include "internal/dto/document.h"
#include "internal/models/document.h"

namespace cubbyhold::mappers {

dto::DocumentsResponse ToDocumentsResponse(const std::vector<models::Document>& documents);

}  // namespace cubbyhold::mappers
