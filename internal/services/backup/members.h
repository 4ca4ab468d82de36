#pragma once

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

// Pieces the writer and the restore share: member names, file access below the public
// directory, and the checksum.
#include "internal/base/fd.h"

namespace cubbyhold::services::backup {

inline constexpr std::string_view kManifestMember = "manifest.json";
inline constexpr std::string_view kPublicPrefix = "public/";
inline constexpr std::string_view kTablesPrefix = "tables/";
// The photographs' members: "public/files/NAME", NAME one path element, as image rows name
// them ("/files/NAME"); a restore writes nothing else below public/.
inline constexpr std::string_view kPhotographPrefix = "public/files/";

// Photographs are files named by these columns (stored names begin with "/").
struct PhotographColumn {
  std::string_view table;
  std::string_view column;
};
// Documents are carried the same way, a PDF's preview as the small picture of its file.
inline constexpr PhotographColumn kPhotographColumns[] = {
    {"place_image", "image"}, {"thing_image", "image"}, {"document", "file"}};

// A relative path with no empty, "." or ".." component.
bool IsPlainRelativePath(std::string_view path);

// Incremental SHA-256 through OpenSSL's EVP interface.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  std::string Hex();  // lower-case; ends the digest

 private:
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace cubbyhold::services::backup
