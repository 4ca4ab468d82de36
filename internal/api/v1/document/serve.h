#pragma once

// The answer both stored files of a document share.

#include <string>
#include <string_view>

#include "internal/api/frame.h"
#include "internal/repositories/document_file.h"

namespace cubbyhold::api::v1::document {

// The Content-Disposition of a document: inline for a PDF or a picture, which the browser shows
// itself, attachment for anything else; the file name is the title, as ASCII with anything
// else replaced by "_" and in full as RFC 5987 UTF-8.
std::string Disposition(std::string_view content_type, std::string_view title);

// Sends the opened file with its type and disposition. Documents come from the household, not
// from this service: the answer is sandboxed and never sniffed into another type, whatever it
// holds.
void SendStored(http::Context& c, repositories::OpenedFile file, std::string_view content_type,
                std::string_view disposition);

}  // namespace cubbyhold::api::v1::document
