#pragma once

// A reader of multipart/form-data request bodies. The server hands over the whole body (it is
// bounded at 4 MiB), so the form keeps views of the file data instead of copies: a form is
// valid only as long as the body it was read from.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"

namespace cubbyhold::http {

inline constexpr std::string_view kNotMultipartText =
    "request has no multipart/form-data Content-Type";

// One uploaded file of a form.
struct FilePart {
  std::string filename;      // as the client sent it, unquoted; may carry directory parts
  std::string content_type;  // the part's own Content-Type header, empty when it has none
  std::string_view data;     // the file's bytes, inside the request body
};

struct MultipartForm {
  // Text fields and file fields by name, each with its parts in the order sent.
  std::map<std::string, std::vector<std::string>, std::less<>> values;
  std::map<std::string, std::vector<FilePart>, std::less<>> files;

  // The first value of a text field: a repeated field counts with its first value only.
  std::optional<std::string_view> Value(std::string_view name) const;
  // The file parts sent under a name, in order; empty when there are none.
  const std::vector<FilePart>& Files(std::string_view name) const;
};

// Reads a multipart/form-data body, given the request's Content-Type header (absent: nullopt).
//
// A part belongs to the form when its Content-Disposition is form-data with a non-empty name;
// it is a file when it also has a non-empty filename, otherwise a text field. Other parts, the
// preamble and the epilogue are skipped. Lines end with CRLF; a body whose first delimiter line
// ends with a bare LF is read with LF line ends throughout, as some clients send that. The
// reading takes time linear in the size of the body.
//
// Failures: without a multipart/form-data type carrying a boundary, kNotMultipartText;
// otherwise texts such as "multipart: NextPart: EOF" (no closing delimiter), "unexpected EOF"
// (a part that never ends) or "multipart: boundary is empty". A body of more than 100 parts, or
// a part whose Content-Disposition has more than 64 parameters, is refused as a whole.
base::Result<MultipartForm> ParseMultipart(std::optional<std::string_view> content_type,
                                           std::string_view body);

}  // namespace cubbyhold::http
