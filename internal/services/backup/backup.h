#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/result.h"
#include "internal/services/db/db.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::services::backup {

// The archive layout this program writes; a restore refuses archives of a later version.
//   public/<name>                 a photograph file, <name> its stored name without the "/"
//   tables/<table>/<nnnnnn>.json  a JSON array of rows of one table, as row_to_json gives them
//   manifest.json                 the last member: versions, tables, and every other member
//                                 with its size and SHA-256
inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kFormatName = "cubbyhold-backup";

// Receives the archive's bytes in order; a failure ends the backup.
using Sink = std::function<boost::asio::awaitable<base::Result<void>>(std::string_view)>;
// Told now and then how far a long run has got, as one line of text.
using Progress = std::function<void(std::string_view)>;

struct Summary {
  std::map<std::string, int64_t> rows;  // per table
  int64_t photographs = 0;              // photograph files, small pictures included
  int64_t bytes = 0;                    // archive bytes written, or member bytes read
  // Photographs whose file was gone when the backup came to it (deleted meanwhile): their rows
  // are left out with them.
  std::vector<std::string> left_out;
};

// The table names and columns the snapshot reads, from the database's own catalogue.
struct Table {
  std::string name;
  std::string quoted;                // the name as an SQL identifier
  std::vector<std::string> columns;  // insertable columns, in their order
  std::vector<std::string> quoted_columns;
  std::vector<std::string> key;  // quoted; rows are written in this order
};

// One read-only REPEATABLE READ transaction and what it saw of the schema. Every table the
// archive holds is read inside it, so the rows form one consistent picture.
struct Snapshot {
  db::Tx tx;
  std::vector<Table> tables;  // parents before the tables that refer to them
  std::vector<std::string> migrations;
};

// What a restore may take, and where it tells what it refuses.
struct RestoreOptions {
  // What must stay free on the disk of the photographs once they are written, as for uploads.
  std::uint64_t keep_free_bytes = 0;
  std::uint64_t keep_free_percent = 0;
  // The manifest and rows, held in memory together.
  int64_t text_bytes = int64_t{512} << 20;
  Progress progress;
  // Each line of the listing of rows that do not form a tree of places, when refused for it.
  std::function<void(std::string_view)> listing;
};

class Service {
 public:
  // The photographs of a backup are read and compressed on the lane.
  Service(std::shared_ptr<db::Pool> pool, std::string public_root, workers::Workers& lane)
      : pool_(std::move(pool)), root_(std::move(public_root)), lane_(lane) {}

  // Opens the snapshot; a failure here comes before any byte of the archive.
  boost::asio::awaitable<base::Result<Snapshot>> Begin();

  // Writes the archive of the snapshot to the sink: first the photographs that image rows
  // name, then the rows, then the manifest. A photograph is opened while the snapshot still
  // holds its row; one that is gone by then (deleted meanwhile, its row already committed as
  // deleted) is left out together with its row, so the archive never names a file it lacks.
  boost::asio::awaitable<base::Result<Summary>> Write(Snapshot snapshot, Sink sink,
                                                      Progress progress = {});

  // Loads an archive into an empty database and the public directory. The archive is read
  // twice. The first reading holds the rows in memory and checks the whole (names, manifest,
  // sizes and checksums, photographs only as the rows name them, the budgets of the options)
  // before anything is written; the rows then go into one transaction keeping their ids and
  // must form a tree of places. The second reading stages the photographs under a hidden
  // directory, checking them again, and they are moved into place just before the commit. Any
  // failure leaves both as they were.
  boost::asio::awaitable<base::Result<Summary>> Restore(std::string archive_path,
                                                        RestoreOptions options);

 private:
  std::shared_ptr<db::Pool> pool_;
  std::string root_;
  workers::Workers& lane_;
};

}  // namespace cubbyhold::services::backup
