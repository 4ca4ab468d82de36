#pragma once

#include <archive.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/backup/backup.h"

// The restore's reading of an archive, apart from the database and the disk: its first pass
// holds the rows in memory, learns every member's listed size and checks the whole against the
// manifest before anything is written.
namespace cubbyhold::services::backup {

// What the first pass may take. Both hold while reading: a member is refused at its header
// when the sizes listed so far pass a budget, before any of its bytes are read.
struct ReadLimits {
  // The manifest and the row members together, all held in memory until the rows are loaded.
  int64_t text_bytes = int64_t{512} << 20;
  // The photographs, as the archive lists their sizes: what the restore will write.
  int64_t photograph_bytes = std::numeric_limits<int64_t>::max();
  // Why the photographs may take no more, for the refusal ("the disk ... has ... free").
  std::string photograph_room;
};

// An archive to read from the start, as often as asked: a file, or bytes in memory (which must
// outlive the reading).
struct ArchiveSource {
  std::string path;
  std::string_view bytes;
};

using ArchiveReader = std::unique_ptr<archive, int (*)(archive*)>;
base::Result<ArchiveReader> Open(const ArchiveSource& source);

// The text of a failed read of libarchive's.
base::Error Damaged(archive* a);

struct TablePlan {
  std::string name;
  std::vector<std::string> columns;
  int64_t rows = 0;
  std::vector<std::string> members;
};

struct Member {
  std::string name;
  int64_t size = 0;
  std::string sha256;  // as the manifest lists it
};

// An archive read and checked whole: every member present once and listed by the manifest
// with its size and checksum, every photograph a row names present and every photograph
// member named by a row (or the small picture of one). The photographs' bytes were read only
// through their checksum; the second reading, which writes them, checks it again.
struct Inspected {
  std::vector<Member> members;              // in archive order, the manifest last
  std::map<std::string, std::string> rows;  // member -> JSON text
  std::vector<std::string> migrations;      // those the backup was taken with
  std::map<std::string, TablePlan> tables;  // by name
  int64_t photographs = 0;                  // photograph members
  int64_t bytes = 0;                        // of all members
};

base::Result<Inspected> Inspect(const ArchiveSource& source, const ReadLimits& limits,
                                const Progress& progress = {});

// The member name in double quotes, as the refusals print it.
std::string Quote(std::string_view name);

}  // namespace cubbyhold::services::backup
