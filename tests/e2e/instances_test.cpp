// Two instances on one database and one public directory behind Debian's nginx as the load
// balancer: nothing of a request's state lives in the process, so whichever instance answers,
// the tree stays a tree and every photograph is stored, recorded and served by both.

#include <gtest/gtest.h>

#include <barrier>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Both tests share one set of processes, built once for the suite: requests go through nginx on
// `port_`, while checks read the database, the public directory and each instance's log directly.
// Rows, files and log lines therefore carry over from one test to the next, and a check over a
// whole table or log also sees what the other test left.
class InstancesTest : public ::testing::Test {
 protected:
  // The order matters: the instances need the database settings and the directory, and the nginx
  // configuration needs the ports of instances already created.
  static void SetUpTestSuite() {
    ASSERT_EQ(VIPS_INIT("instances_test"), 0);
    ASSERT_NE(FindProgram("nginx"), "") << "nginx is not installed";
    db_ = CreateScratchDatabase().release();
    // `mkdtemp` replaces the XXXXXX inside `pattern` itself, so afterwards the string holds the
    // name of the real directory.
    std::string pattern = (fs::temp_directory_path() / "cubbyhold-instances-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = new fs::path(pattern);
    fs::create_directories(*dir_ / "public" / "files");
    // A reference to the pointer, so that the assignment below fills the static array and not a
    // copy.
    for (auto*& instance : instances_) {
      ServerConfig config = DefaultConfig(db_->settings());
      config.public_dir = *dir_ / "public";
      // `Answered` counts requests in what each instance wrote to stderr, so the access log has to
      // go there.
      config.settings["ACCESS_LOG"] = "stderr";
      instance = new ServerProcess(config);
    }
    port_ = FreePort();
    fs::create_directories(*dir_ / "nginx" / "temp");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before nginx reads it. With no balancing method named, the upstream takes turns between the
    // two servers. `proxy_next_upstream off` keeps nginx from repeating a failed request on the
    // other instance, which would hide the failure. Keeping upstream connections open needs both
    // HTTP/1.1 and the emptied Connection header.
    std::ofstream(*dir_ / "nginx" / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "pid " << (*dir_ / "nginx" / "nginx.pid").string() << ";\n"
        << "error_log " << (*dir_ / "nginx" / "error.log").string() << " warn;\n"
        << "events { worker_connections 1024; }\n"
        << "http {\n  access_log off;\n  client_max_body_size 8m;\n"
        << "  client_body_buffer_size 8m;\n"
        << "  client_body_temp_path " << (*dir_ / "nginx" / "temp").string() << ";\n"
        << "  proxy_temp_path " << (*dir_ / "nginx" / "temp").string() << ";\n"
        << "  upstream cubbyhold {\n    server 127.0.0.1:" << instances_[0]->port() << ";\n"
        << "    server 127.0.0.1:" << instances_[1]->port() << ";\n    keepalive 16;\n  }\n"
        << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    location / {\n"
        << "      proxy_pass http://cubbyhold;\n      proxy_http_version 1.1;\n"
        << "      proxy_set_header Connection \"\";\n      proxy_next_upstream off;\n"
        << "    }\n  }\n}\n";
    // With `daemon off` and `master_process off` nginx stays in the foreground as a single
    // process, the one this object started.
    nginx_ = new ChildProcess(
        {"nginx", "-p", (*dir_ / "nginx").string(), "-c", (*dir_ / "nginx" / "nginx.conf").string(),
         "-e", (*dir_ / "nginx" / "error.log").string()},
        *dir_ / "nginx" / "output.log");
    // Up to 100 probes with 100 ms between them: about ten seconds if connections are refused at
    // once, longer if probes run into their own timeout. A refused connection throws and only
    // means trying again.
    for (int i = 0; i < 100; ++i) {
      try {
        HttpClient probe(port_, 1s);
        if (probe.Get("/healthz").status == 200) return;
      } catch (const std::exception&) {
      }
      std::this_thread::sleep_for(100ms);
    }
    FAIL() << "nginx did not start: " << nginx_->Log();
  }
  // Taken down from the front: the balancer before the instances it forwards to, and these before
  // the database and directory they use.
  static void TearDownTestSuite() {
    delete nginx_;
    for (auto* instance : instances_) delete instance;
    delete db_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // Requests of this kind that each instance answered, from its access log.
  static std::vector<size_t> Answered(const std::string& needle) {
    std::vector<size_t> counts;
    for (auto* instance : instances_) {
      const std::string log = instance->Stderr();
      size_t n = 0;
      // Counts cover the whole life of the process, including requests of an earlier test.
      for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
        ++n;
      }
      counts.push_back(n);
    }
    return counts;
  }

  // The title goes into the JSON unescaped, so it must hold no quote or backslash.
  static int64_t AddPlace(HttpClient& http, const std::string& title) {
    Response r = http.Json("POST", "/api/v1/places", R"({"title":")" + title + R"("})", token_);
    EXPECT_EQ(r.status, 200) << r.body;
    return Json(r.body).at("id").as_int64();
  }

  // Static because gtest makes a new fixture object for each test, while the suite is set up once.
  // The suite owns what these pointers hold until `TearDownTestSuite`.
  static ScratchDatabase* db_;
  static fs::path* dir_;
  static ServerProcess* instances_[2];
  static ChildProcess* nginx_;
  static int port_;
  static inline const std::string token_ = TokenFor("instances");
};

ScratchDatabase* InstancesTest::db_ = nullptr;
fs::path* InstancesTest::dir_ = nullptr;
ServerProcess* InstancesTest::instances_[2] = {nullptr, nullptr};
ChildProcess* InstancesTest::nginx_ = nullptr;
int InstancesTest::port_ = 0;

// Each of the two moves in a pair is legal alone, but together they would make a and b each
// other's parent. One must win and the other must see its result, even when different processes
// handle them.
TEST_F(InstancesTest, OpposingMovesThroughTheBalancerNeverCloseACycle) {
  constexpr int kPairs = 40;
  HttpClient http(port_);
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (int i = 0; i < kPairs; ++i) {
    pairs.emplace_back(AddPlace(http, "a" + std::to_string(i)),
                       AddPlace(http, "b" + std::to_string(i)));
  }
  // One slot per thread, so the threads write without a lock and the results are read after the
  // joins.
  std::vector<int> statuses(2 * kPairs);
  std::barrier start(2 * kPairs);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2 * kPairs; ++i) {
    threads.emplace_back([&, i] {
      // Threads 6 and 7 both take pair 3: thread 6 moves a below b, thread 7 moves b below a.
      auto [a, b] = pairs[i / 2];
      const int64_t place = i % 2 ? b : a;
      const int64_t parent = i % 2 ? a : b;
      HttpClient client(port_, 60s);
      const std::string body = R"({"title":"moved","parent_id":)" + std::to_string(parent) + "}";
      // Clients and bodies are ready by now, so all 80 requests are released together.
      start.arrive_and_wait();
      statuses[i] =
          client.Json("PUT", "/api/v1/places/" + std::to_string(place), body, token_).status;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kPairs; ++i) {
    // A multiset, since either move may win; two 200s or two 400s fail.
    std::multiset<int> pair{statuses[2 * i], statuses[2 * i + 1]};
    EXPECT_EQ(pair, (std::multiset<int>{200, 400})) << "pair " << i;
  }
  // Both instances took part.
  for (size_t n : Answered("method=PUT path=\"/api/v1/places/")) EXPECT_GT(n, 0u);
  // No place is cut off from the top: no cycle.
  auto stranded = db_->Sql(
      "WITH RECURSIVE up(start, id, parent_id, depth) AS ("
      "SELECT id, id, parent_id, 0 FROM place "
      "UNION ALL SELECT up.start, p.id, p.parent_id, up.depth + 1 FROM up "
      "JOIN place p ON p.id = up.parent_id WHERE up.depth < 1000) "
      "SELECT count(*) FROM place WHERE id NOT IN (SELECT start FROM up WHERE parent_id IS NULL)");
  // The query climbs from every place to its parents. A start that never meets a NULL parent is on
  // a cycle or below one, and the depth limit of 1000 ends the climb there.
  EXPECT_EQ(stranded.at(0).at(0), "0");
}

TEST_F(InstancesTest, UploadsAndDeletesLeaveNoOrphanAndEveryPhotographServedByBoth) {
  constexpr int kWorkers = 8;
  constexpr int kRounds = 4;
  HttpClient setup(port_);
  const int64_t place = AddPlace(setup, "photographs");
  void* data = nullptr;
  size_t size = 0;
  // libvips allocates the buffer and the caller frees it, hence the copy into `png` before
  // `g_free`.
  vips::VImage::black(120, 90).write_to_buffer(".png", &data, &size);
  const std::string png(static_cast<const char*>(data), size);
  g_free(data);
  const std::string boundary = "instances-boundary";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"place_id\"\r\n\r\n" +
                           std::to_string(place) + "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"files\"; "
                           "filename=\"a.png\"\r\nContent-Type: image/png\r\n\r\n" +
                           png + "\r\n--" + boundary + "--\r\n";

  // Each worker uploads, and deletes every other photograph it finds of the place, while the
  // others do the same: deletes race with uploads and with each other.
  std::vector<std::string> failures(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    // Failures are collected as text per worker and checked after the joins.
    threads.emplace_back([&, w] {
      HttpClient client(port_, 60s);
      for (int round = 0; round < kRounds; ++round) {
        Response up = client.Do(
            "POST", "/api/v1/images",
            {Bearer(token_), {"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
        if (up.status != 200) failures[w] += "upload " + std::to_string(up.status) + up.body + "; ";
        Response list =
            client.Get("/api/v1/images/place/" + std::to_string(place), {Bearer(token_)});
        if (list.status != 200) {
          failures[w] += "list " + std::to_string(list.status) + "; ";
          continue;
        }
        const boost::json::value listed = Json(list.body);
        const auto& images = listed.at("images").as_array();
        // With five photographs listed, even workers delete indexes 0, 2 and 4, odd ones 1 and 3,
        // so workers of the same parity compete for the same rows.
        for (size_t i = w % 2; i < images.size(); i += 2) {
          const int64_t id = images[i].at("id").as_int64();
          Response del =
              client.Do("DELETE", "/api/v1/images/place/" + std::to_string(id), {Bearer(token_)});
          // Another worker may have deleted it first: 400 with the empty object.
          if (del.status != 200 && !(del.status == 400 && del.body == "{}")) {
            failures[w] += "delete " + std::to_string(del.status) + del.body + "; ";
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(failures[w], "") << "worker " << w;
  // The deletes may have taken every photograph of the mix; one more gives each instance
  // something to serve.
  Response last = setup.Do(
      "POST", "/api/v1/images",
      {Bearer(token_), {"Content-Type", "multipart/form-data; boundary=" + boundary}}, body);
  EXPECT_EQ(last.status, 200) << last.body;
  for (size_t n : Answered("method=POST path=\"/api/v1/images\" status=200")) EXPECT_GT(n, 0u);

  // Rows and files agree exactly: no row without its file, no file without its row.
  std::set<std::string> rows;
  std::set<std::string> named;  // the rows' photographs and their small pictures
  for (const auto& row : db_->Sql("SELECT image FROM place_image")) {
    rows.insert(row.at(0).value());
    named.insert(row.at(0).value());
    // Each row stands for two files, so a missing or left-over small picture also breaks the
    // comparison.
    named.insert(models::SmallPictureName(row.at(0).value()));
  }
  std::set<std::string> files;
  // The hidden trash directory keeps the deleted photographs apart.
  for (const auto& entry : fs::directory_iterator(*dir_ / "public" / "files")) {
    const std::string name = entry.path().filename().string();
    // The prefix matches the form in which the rows store their names.
    if (name != ".trash") files.insert("/files/" + name);
  }
  EXPECT_EQ(files, named);
  // Two empty sets would also be equal, and the loop below would then check nothing.
  EXPECT_FALSE(rows.empty());
  // Each instance serves each photograph, whole.
  for (auto* instance : instances_) {
    // Past nginx, so each instance must also serve photographs that the other one stored.
    HttpClient direct(instance->port());
    for (const std::string& name : rows) {
      Response r = direct.Get(name);
      EXPECT_EQ(r.status, 200) << name << " from port " << instance->port();
      EXPECT_EQ(r.Header("Content-Type"), "image/png");
      if (r.status == 200) {
        // Joined as strings because `name` begins with a slash: the path operator `/` would drop
        // the directory before an absolute path.
        std::ifstream in((*dir_ / "public").string() + name, std::ios::binary);
        const std::string stored{std::istreambuf_iterator<char>(in), {}};
        // Compared inside `EXPECT_TRUE` so that a mismatch does not print the binary bodies.
        EXPECT_TRUE(r.body == stored) << name;
        EXPECT_GT(vips::VImage::new_from_buffer(r.body.data(), r.body.size(), "").width(), 0);
      }
    }
  }
}

}  // namespace
}  // namespace cubbyhold::testing
