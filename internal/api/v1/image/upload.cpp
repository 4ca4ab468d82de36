/*
 * Supplies the small pieces of an image upload: an error for too many files, the stamp and name of
 * a stored file, an id read from a form field, and a scan of the form for NUL bytes. The functions
 * share no state; ImageName takes the stamp as an argument.
 */
#include "internal/api/v1/image/upload.h"

#include <date/date.h>

#include "internal/base/parse_int.h"
#include "internal/base/text.h"
#include "internal/repositories/file.h"

namespace cubbyhold::api::v1::image {

base::Error TooManyFiles() {
  return base::MakeError("upload: one upload may hold at most " + std::to_string(kMaxFiles) +
                         " files");
}

std::string UploadStamp(std::chrono::system_clock::time_point now) {
  // Without the floor to whole seconds, %S would also print the fraction of the second.
  return date::format("%Y-%m-%d-%H-%M-%S", std::chrono::floor<std::chrono::seconds>(now));
}

std::string ImageName(std::string_view stamp, std::string_view random, std::string_view filename) {
  std::string name = repositories::kPhotographDir;
  name += '/';
  name += stamp;
  name += '_';
  name += random;
  // Stamp S, random ab12 and client name a/Cat.JPG give /files/S_ab12.JPG.
  name += base::FileExtension(filename);
  return name;
}

base::Result<int64_t> FormID(const http::MultipartForm& form, std::string_view field) {
  auto text = form.Value(field);
  if (!text) return int64_t{0};
  return base::ParseDecimalInt(*text);
}

base::Result<void> RefuseNul(const http::MultipartForm& form) {
  // A string_view knows its length, so the search runs past the first NUL.
  auto has_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  for (const auto& [name, values] : form.values) {
    if (has_nul(name)) return base::MakeError("multipart: a field name contains a NUL byte");
    for (const auto& value : values) {
      if (has_nul(value)) {
        return base::MakeError("multipart: field " + name + " contains a NUL byte");
      }
    }
  }
  // Only names are checked here; file contents may hold NUL bytes.
  for (const auto& [name, parts] : form.files) {
    if (has_nul(name)) return base::MakeError("multipart: a field name contains a NUL byte");
    for (const auto& part : parts) {
      if (has_nul(part.filename)) {
        return base::MakeError("multipart: the file name in field " + name +
                               " contains a NUL byte");
      }
    }
  }
  return {};
}

}  // namespace cubbyhold::api::v1::image
