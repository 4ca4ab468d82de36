#include "internal/api/v1/image/upload.h"

#include <date/date.h>

#include "internal/services/env/parse_int.h"

namespace cubbyhold::api::v1::image {

namespace {

// The extension of a client's file name, taken from its last path element.
std::string_view FileExtension(std::string_view filename) {
  // The last path element, as a base-name function finds it: trailing slashes do not count.
  while (filename.size() > 1 && filename.back() == '/') filename.remove_suffix(1);
  if (auto slash = filename.rfind('/'); slash != std::string_view::npos) {
    filename.remove_prefix(slash + 1);
  }
  auto dot = filename.rfind('.');
  return dot == std::string_view::npos ? std::string_view{} : filename.substr(dot);
}

}  // namespace

models::Error TooManyFiles() {
  return models::MakeError("upload: one upload may hold at most " + std::to_string(kMaxFiles) +
                           " files");
}

std::string UploadStamp(std::chrono::system_clock::time_point now) {
  return date::format("%Y-%m-%d-%H-%M-%S", std::chrono::floor<std::chrono::seconds>(now));
}

std::string ImageName(std::string_view stamp, std::string_view random, std::string_view filename) {
  std::string name = "/files/";
  name += stamp;
  name += '_';
  name += random;
  name += FileExtension(filename);
  return name;
}

models::Result<int64_t> FormID(const http::MultipartForm& form, std::string_view field) {
  auto text = form.Value(field);
  if (!text) return int64_t{0};
  return services::env::ParseDecimalInt(*text);
}

}  // namespace cubbyhold::api::v1::image
