/*
 * Gathers the image names from the place and thing rows, then handles them one after another,
 * keeping a running count on standard error. A failed codec start or query ends the process
 * through Fail, while an error on one photograph is printed and counted and the loop goes on.
 */
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "cmd/cubbyhold-admin/commands.h"
#include "internal/helpers/run_to_end.h"
#include "internal/repositories/file.h"
#include "internal/repositories/place_image.h"
#include "internal/repositories/thing_image.h"
#include "internal/services/codec/codec.h"
#include "internal/services/photographs/photographs.h"
#include "internal/services/workers/workers.h"

namespace cubbyhold::admin {

int SmallPictures(Tool& tool, const std::vector<std::string>& args) {
  if (args.size() != 1) Fail("usage: cubbyhold-admin [-config PATH] [-public DIR] small-pictures");
  if (auto codec = services::codec::Init(); !codec) Fail(codec.error().message);

  // Every photograph a row names, once, in name order.
  repositories::PlaceImageRepository place_images(tool.pool);
  repositories::ThingImageRepository thing_images(tool.pool);
  std::set<std::string> names;
  auto place_rows = helpers::RunToEnd(tool.io, place_images.GetAll());
  if (!place_rows) Fail(place_rows.error().message);
  auto thing_rows = helpers::RunToEnd(tool.io, thing_images.GetAll());
  if (!thing_rows) Fail(thing_rows.error().message);
  for (auto& row : *place_rows) names.insert(std::move(row.Image));
  for (auto& row : *thing_rows) names.insert(std::move(row.Image));

  // Nothing here removes a file: the store's lane stays idle.
  services::workers::Workers lane(1);
  const repositories::FileRepository files(tool.public_root, lane);
  const std::size_t total = names.size();
  std::size_t done = 0, made = 0, failed = 0;
  for (const std::string& name : names) {
    // A result without error is true when a picture was made; false adds to done alone. Five names
    // with two made and one failed end as "5/5 photographs, 2 made, 1 failed".
    auto result = services::photographs::MakeSmallPicture(files, name);
    if (!result) {
      ++failed;
      // The progress line has no newline of its own, so the leading one keeps the message from
      // running into it.
      std::cerr << "\ncubbyhold-admin: " << name << ": " << result.error().message << "\n";
    } else if (*result) {
      ++made;
    }
    std::cerr << "\rsmall pictures: " << ++done << "/" << total << " photographs, " << made
              << " made, " << failed << " failed" << std::flush;
  }
  // With no names the loop prints nothing, and this line still reports 0/0.
  std::cerr << "\rsmall pictures: " << total << "/" << total << " photographs, " << made
            << " made, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace cubbyhold::admin
