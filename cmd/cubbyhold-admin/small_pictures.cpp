#include "cmd/cubbyhold-admin/small_pictures.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "internal/repositories/file.h"
#include "internal/services/codec/codec.h"
#include "internal/services/db/db.h"
#include "internal/services/env/env.h"
#include "internal/services/photographs/photographs.h"

namespace cubbyhold::admin {

namespace {

namespace asio = boost::asio;
namespace db = services::db;

constexpr const char* kQuery =
    "SELECT image FROM place_image UNION SELECT image FROM thing_image ORDER BY 1";

int Failed(const std::string& text) {
  std::cerr << "cubbyhold-admin: " << text << "\n";
  return 1;
}

}  // namespace

std::optional<int> SmallPicturesCommand(int argc, char** argv) {
  // -public DIR is this command's own; the rest goes to the configuration parser, and what
  // that leaves must be the command's name alone.
  std::string public_dir = repositories::kPublicRoot;
  std::vector<char*> rest{argv[0]};
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "-public" || a == "--public") {
      if (i + 1 >= argc) return std::nullopt;
      public_dir = argv[++i];
      continue;
    }
    if (a.starts_with("-public=") || a.starts_with("--public=")) {
      public_dir = std::string(a.substr(a.find('=') + 1));
      continue;
    }
    rest.push_back(argv[i]);
    if (a == "-config" || a == "--config") {
      if (i + 1 < argc) rest.push_back(argv[++i]);
    } else if (!a.starts_with("-")) {
      words.push_back(a);
    }
  }
  if (words != std::vector<std::string_view>{"small-pictures"}) return std::nullopt;

  auto env = services::env::Init(static_cast<int>(rest.size()), rest.data());
  if (!env) return Failed(env.error().message);
  if (auto codec = services::codec::Init(); !codec) return Failed(codec.error().message);

  asio::io_context io;
  std::optional<base::Result<db::Rows>> rows;
  auto read = [&]() -> asio::awaitable<void> {
    db::Settings settings = db::SettingsFrom(*env);
    settings.max_open_conns = 1;
    auto pool = co_await db::Init(io.get_executor(), settings);
    if (!pool) {
      rows.emplace(pool.error());
      co_return;
    }
    rows.emplace(co_await (*pool)->Query(kQuery));
  };
  asio::co_spawn(io, read, asio::detached);
  while (!rows) io.run_one();
  if (!*rows) return Failed(rows->error().message);

  // Nothing here removes a file: the store's lane stays idle.
  services::workers::Workers lane(1);
  const repositories::FileRepository files(public_dir, lane);
  const int total = (*rows)->Size();
  int made = 0, failed = 0;
  for (int i = 0; i < total; ++i) {
    const std::string name((*rows)->Text(i, 0));
    auto result = services::photographs::MakeSmallPicture(files, name);
    if (!result) {
      ++failed;
      std::cerr << "\ncubbyhold-admin: " << name << ": " << result.error().message << "\n";
    } else if (*result) {
      ++made;
    }
    std::cerr << "\rsmall pictures: " << i + 1 << "/" << total << " photographs, " << made
              << " made, " << failed << " failed" << std::flush;
  }
  std::cerr << "\rsmall pictures: " << total << "/" << total << " photographs, " << made
            << " made, " << failed << " failed\n";
  return failed == 0 ? 0 : 1;
}

}  // namespace cubbyhold::admin
