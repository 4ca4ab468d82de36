#pragma once

#include <openssl/evp.h>

#include <cstdint>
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

// The photographs a trash record keeps wait below the hidden trash directory, one directory per
// record: "files/.trash/ID/NAME" for the image "/files/NAME" (members below public/). The table
// names them in each record's rows, under these keys.
inline constexpr std::string_view kTrashTable = "trash";
inline constexpr std::string_view kTrashMemberPrefix = "public/files/.trash/";
inline constexpr std::string_view kTrashImageKeys[] = {"place_image", "thing_image"};
// "files/.trash/ID/NAME" for the record's image "/files/NAME"; empty for any other image name.
std::string TrashFile(int64_t record, std::string_view image);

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
