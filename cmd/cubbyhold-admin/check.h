#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "internal/services/db/db.h"

namespace cubbyhold::admin {

// cubbyhold-admin check [--repair] [-public DIR] [-min-age SECONDS]
//
// Lists what the database and the photograph directory disagree on, one line each:
//   orphan file /files/NAME                      a photograph no image row names
//   missing file /files/NAME of place_image ID   an image row whose file is not there
//   unreachable place ID (parent ID) "TITLE"     a place that cannot reach a top-level place
//   thing without a place ID "TITLE"
// A small picture (/files/NAME-small.EXT) counts as named when its photograph is. Photographs
// younger than -min-age seconds (default 60) are not judged: an upload under way writes its
// files before its rows. With --repair, after the listing, the orphan files (each with its small
// picture) and the image rows whose file is missing are removed, and nothing else; every removal
// is printed. public_dir is the public web directory the photographs live under.
//
// Exit status: 0 when nothing was listed, 3 when something was, 1 when the check failed.
boost::asio::awaitable<int> Check(services::db::Pool& pool, std::vector<std::string> args,
                                  std::string public_dir);

}  // namespace cubbyhold::admin
