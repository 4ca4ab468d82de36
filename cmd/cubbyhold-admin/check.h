#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::admin {

// cubbyhold-admin check [--repair] [-public DIR] [-min-age SECONDS]
//
// Lists what the database and the photograph directory disagree on, one line each:
//   orphan file /files/NAME                      a photograph no image row names
//   unfinished upload /files/.upload-NAME        a hidden upload file whose image row committed
//                                                before its writer ended without renaming it
//   abandoned upload /files/.upload-NAME         a hidden upload file whose writer ended before
//                                                any row named it
//   missing file /files/NAME of place_image ID   an image row whose file is not there
//   unreachable place ID (parent ID) "TITLE"     a place that cannot reach a top-level place
//   thing without a place ID "TITLE"
//   orphan document file /files/.document-NAME   a document file (or preview) no document row
//                                                names
//   missing document file /files/.document-NAME of document ID
// A small picture (/files/NAME-small.EXT) counts as named when its photograph is. Files younger
// than -min-age seconds (default 60) are not judged. An upload writes its files under hidden
// names, holding a lock on each, and renames them only once its rows have committed: a file
// under its own name is never one whose row has yet to commit, and a held hidden file is never
// judged, whatever -min-age says; a row whose file still has its hidden name is not missing.
// With --repair, after the listing, the orphan files (each with its small picture) and the
// abandoned uploads are removed, the unfinished uploads take their names, and the image rows
// whose file is missing are removed, and so are the orphan document files and the document
// rows whose file is missing, and nothing else; every change is printed. public_dir is
// the public web directory the photographs live under.
//
// Exit status: 0 when nothing was listed, 3 when something was, 1 when the check failed.
boost::asio::awaitable<int> Check(std::shared_ptr<services::db::Pool> pool,
                                  std::vector<std::string> args, std::string public_dir);

}  // namespace cubbyhold::admin
