// `cubbyhold-admin check` and the trash: the photographs a trash record keeps below the hidden
// trash directory are neither orphans nor missing, and a trash directory no record keeps (a
// restore or an emptying stopped between its commit and its files) is listed, once old enough,
// and removed by a repair. The real binary, PostgreSQL and a public directory on disk.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pg.h"
#include "tests/support/server.h"

namespace cubbyhold {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void Touch(const fs::path& file, std::chrono::seconds age) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << "x";
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
  fs::last_write_time(file.parent_path(), fs::file_time_type::clock::now() - age);
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

TEST(AdminCheckTrashTest, KeptTrashIsLeftAloneAndOrphanTrashDirectoriesAreRepaired) {
  auto db = testing::CreateScratchDatabase();
  const fs::path public_dir = fs::temp_directory_path() / ("admin-check-trash-" + db->name());
  const fs::path trash = public_dir / "files" / ".trash";
  const std::string kept =
      db->Sql(
            "INSERT INTO trash (kind, item_id, title, rows, deleted_by) VALUES ('photograph', 1, "
            "'Drill', '{\"thing_image\": [{\"id\": 1, \"thing_id\": 1, \"image\": "
            "\"/files/drill.jpg\"}]}', 'anna') RETURNING id")
          .at(0)
          .at(0)
          .value_or("");
  Touch(trash / kept / "drill.jpg", 2h);
  Touch(trash / kept / "drill-small.jpg", 2h);
  Touch(trash / "999" / "gone.jpg", 2h);
  Touch(trash / "1000" / "young.jpg", 0s);

  auto run = [&](std::vector<std::string> args) {
    return testing::RunAdmin(db->settings(), std::move(args), 60s);
  };

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::set<std::string> after;
  } cases[] = {
      {"check lists the directory no record keeps",
       {"check", "-public", public_dir.string()},
       3,
       "orphan trash directory /files/.trash/999\n",
       {kept, "999", "1000"}},
      {"repair removes it and nothing else",
       {"check", "--repair", "-public", public_dir.string()},
       3,
       "orphan trash directory /files/.trash/999\nremoved /files/.trash/999\n",
       {kept, "1000"}},
      {"a young directory is judged once old enough",
       {"check", "-public", public_dir.string(), "-min-age", "0"},
       3,
       "orphan trash directory /files/.trash/1000\n",
       {kept, "1000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.out);
    EXPECT_EQ(Entries(trash), c.after);
  }
  EXPECT_EQ(Entries(trash / kept), (std::set<std::string>{"drill-small.jpg", "drill.jpg"}));
  fs::remove_all(public_dir);
}

}  // namespace
}  // namespace cubbyhold
