/*
 * Turns image names into trash paths, vets member paths and hashes bytes. The two name functions
 * work on text alone and touch no file. Sha256 holds one OpenSSL digest context, which Update
 * feeds piece by piece and Hex finishes.
 */
#include "internal/services/backup/members.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string>

namespace cubbyhold::services::backup {

// For record 7 and image "/files/a.jpg" the result is "files/.trash/7/a.jpg". The name must be a
// single path element, so it cannot lead out of the record's directory.
std::string TrashFile(int64_t record, std::string_view image) {
  constexpr std::string_view kFiles = "/files/";
  if (!image.starts_with(kFiles)) return {};
  const std::string_view name = image.substr(kFiles.size());
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
    return {};
  }
  return "files/.trash/" + std::to_string(record) + "/" + std::string(name);
}

bool IsPlainRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  for (;;) {
    const std::size_t slash = path.find('/');
    // Without a slash, npos makes this the whole rest. A trailing slash, as in "a/", leaves an
    // empty last part and is refused.
    const std::string_view part = path.substr(0, slash);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string_view::npos) return true;
    path.remove_prefix(slash + 1);
  }
}

Sha256::Sha256() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
}

void Sha256::Update(std::string_view bytes) {
  EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size());
}

std::string Sha256::Hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace cubbyhold::services::backup
