// The service as an operator runs it: scraped by Prometheus, probed by a health check, logging
// each request, and stopped by a signal without losing the requests in flight.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "internal/models/small_picture.h"
#include "tests/support/files.h"
#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/process.h"
#include "tests/support/server.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the server as a process of its own in each test and observes it from outside: over HTTP and
// raw sockets, through its log output and exit status, and in the database. The tests share one
// scratch database, created for the suite, except for the health check test, which stops and
// restarts a cluster of its own. A test changes settings in its copy of the configuration before
// starting the server. Effects that show up some time after an answer, such as log lines and
// scraped samples, are awaited with Eventually, while Wire sends a request in pieces so that a
// signal can arrive in the middle of it.
constexpr const char* kPrometheusAccept =
    "application/openmetrics-text;version=1.0.0,application/openmetrics-text;version=0.0.1;"
    "q=0.75,text/plain;version=0.0.4;q=0.5,*/*;q=0.1";

fs::path TempDir(const char* name) {
  // mkdtemp replaces the six X's in place with the name it made, so the pattern has to be a
  // writable string, and the same string is then returned as the path. Removing the directory is
  // left to the caller.
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Waits for the condition, checking a few times a second; false after the limit.
template <class F>
bool Eventually(F condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  // One more check after the deadline catches a condition that came true during the last sleep,
  // and means that even a limit of zero checks once. The condition can run many times, so it must
  // be fit for repeating; the time it takes itself is not cut short by the limit.
  return condition();
}

// A raw connection to the server, for requests sent in pieces.
class Wire {
 public:
  explicit Wire(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused connection is remembered instead of thrown, because the shutdown test uses exactly
    // that to learn whether the server still listens.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // Ten seconds for each receive, so a server that neither answers nor closes cannot hang the
    // test for good.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~Wire() { ::close(fd_); }
  bool connected() const { return connected_; }
  // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
  // connection into an error return; otherwise SIGPIPE would end the whole test process.
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything until the server closes the connection (or the receive timeout).
  std::string ReadToEnd() {
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // A close (0) and an error or timeout (-1) end the reading alike, and whatever arrived until
      // then is returned. On a connection that the server keeps alive this waits out the full
      // timeout.
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  bool connected_ = false;
};

class OperationsTest : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object per test, so the database has to be static to outlive
  // them. release() hands its ownership to the raw pointer, and TearDownTestSuite deletes it after
  // the last test.
  static void SetUpTestSuite() { db_ = CreateScratchDatabase().release(); }
  static void TearDownTestSuite() { delete db_; }

  static ServerConfig Config() { return DefaultConfig(db_->settings()); }
  // Appends the metrics user's credentials to the given headers; without them /metrics answers
  // 401.
  static HeaderList Metrics(HeaderList more = {}) {
    more.push_back(Basic(kTestBasicUser, kTestBasicPassword));
    return more;
  }

  static ScratchDatabase* db_;
};

ScratchDatabase* OperationsTest::db_ = nullptr;

TEST_F(OperationsTest, MetricsPageAnswersEachAcceptInItsForm) {
  ServerProcess server(Config());
  HttpClient http(server.port());
  // No Accept header and a browser's both lead to HTML. Prometheus's header ranks OpenMetrics
  // first but also admits text/plain 0.0.4, and that is the form it gets.
  struct Case {
    std::optional<std::string> accept;
    std::string content_type;
  } cases[] = {
      {std::nullopt, "text/html; charset=utf-8"},
      {"application/json", "application/json"},
      {"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
       "text/html; charset=utf-8"},
      {"text/plain", "text/plain; version=0.0.4; charset=utf-8"},
      {kPrometheusAccept, "text/plain; version=0.0.4; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.accept.value_or("(no Accept)"));
    HeaderList headers = Metrics();
    if (c.accept) headers.emplace_back("Accept", *c.accept);
    Response r = http.Get("/metrics", headers);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.Header("Content-Type"), c.content_type);
  }
  // The same basic authentication guards every form.
  Response refused = http.Get("/metrics", {{"Accept", kPrometheusAccept}});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, "Unauthorized");
}

TEST_F(OperationsTest, ExpositionPassesPromtoolAndCountsByRoutePattern) {
  ServerProcess server(Config());
  HttpClient http(server.port());
  const std::string token = TokenFor("ops");
  // Two different ids on one route must add up to a single series with the count 2. Neither place
  // exists, so both requests fall into the 4xx class.
  for (int id : {424242, 434343}) http.Get("/api/v1/places/" + std::to_string(id), {Bearer(token)});
  http.Get("/no/such/page");
  Response r = http.Get("/metrics", Metrics({{"Accept", kPrometheusAccept}}));
  ASSERT_EQ(r.status, 200);

  // The raw paths never become labels; the pattern does.
  EXPECT_EQ(r.body.find("424242"), std::string::npos);
  EXPECT_EQ(r.body.find("/no/such"), std::string::npos);
  // Entries that end in a number pin the value too; those that end in a space or an open quote
  // only require the series to be there. The sent mails must be listed with 0 before any mail has
  // gone out.
  for (
      const char* want : {
          R"(cubbyhold_http_requests_total{method="GET",route="/api/v1/places/:placeId<int>",status_class="4xx"} 2)",
          R"(cubbyhold_http_requests_total{method="GET",route="unmatched",status_class="4xx"} 1)",
          R"(cubbyhold_http_request_duration_seconds_count{route="/api/v1/places/:placeId<int>"} 2)",
          "cubbyhold_db_statement_duration_seconds_count ",
          "cubbyhold_db_pool_wait_seconds_count ",
          "cubbyhold_db_pool_open_connections ",
          "cubbyhold_db_pool_in_use_connections ",
          "cubbyhold_db_pool_idle_connections ",
          "cubbyhold_http_open_connections 1",
          "cubbyhold_workers_queue_length ",
          "cubbyhold_workers_busy ",
          "cubbyhold_photo_processing_seconds_count ",
          "cubbyhold_mails_total{outcome=\"sent\"} 0",
          "process_cpu_seconds_total ",
          "process_resident_memory_bytes ",
          "process_open_fds ",
          "process_start_time_seconds ",
          "cubbyhold_build_info{commit=\"",
      }) {
    EXPECT_NE(r.body.find(want), std::string::npos) << want;
  }

  const fs::path dir = TempDir("cubbyhold-promtool");
  std::ofstream(dir / "metrics.txt") << r.body;
  std::string output;
  // The shell is there for the redirection, as promtool reads the page from its standard input.
  // Its output must be empty as well as its status 0, so remarks on naming or help texts fail the
  // test too.
  const int status = RunCommand(
      {"sh", "-c", "promtool check metrics < '" + (dir / "metrics.txt").string() + "'"}, &output);
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, "") << "lint findings";
  fs::remove_all(dir);
}

// Prometheus itself scrapes the service with the metrics user's password.
TEST_F(OperationsTest, PrometheusScrapesTheService) {
  ServerProcess server(Config());
  const fs::path dir = TempDir("cubbyhold-prometheus");
  const int prometheus_port = FreePort();
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file, so it is complete before Prometheus starts and reads it. Scraping every second keeps the
  // waits below short.
  std::ofstream(dir / "prometheus.yml")
      << "global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
         "scrape_configs:\n  - job_name: cubbyhold\n    basic_auth:\n"
         "      username: "
      << kTestBasicUser << "\n      password: " << kTestBasicPassword
      << "\n    static_configs:\n      - targets: ['127.0.0.1:" << server.port() << "']\n";
  ChildProcess prometheus({"prometheus", "--config.file=" + (dir / "prometheus.yml").string(),
                           "--storage.tsdb.path=" + (dir / "data").string(),
                           "--web.listen-address=127.0.0.1:" + std::to_string(prometheus_port)},
                          dir / "prometheus.log");

  // The first value of a query's vector result, or nullopt while there is none.
  auto query = [&](const std::string& encoded) -> std::optional<double> {
    // While Prometheus is starting, connecting to it throws. That counts as no value yet, so
    // Eventually goes on asking instead of the test ending with an exception.
    try {
      HttpClient api(prometheus_port, 3s);
      Response r = api.Get("/api/v1/query?query=" + encoded);
      if (r.status != 200) return std::nullopt;
      // auto makes an array of its own here; a reference would point into the parsed document,
      // which is gone after this statement.
      auto result = Json(r.body).at("data").at("result").as_array();
      if (result.empty()) return std::nullopt;
      // Prometheus gives a sample as a pair of timestamp and value, with the value written as a
      // string, so element 1 is converted from text.
      return std::stod(std::string(result.at(0).at("value").as_array().at(1).as_string()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  // The queries go into a URL and are percent-encoded: this is up{job="cubbyhold"}, the next
  // sum(cubbyhold_http_requests_total).
  const std::string up = "up%7Bjob%3D%22cubbyhold%22%7D";
  const std::string requests = "sum%28cubbyhold_http_requests_total%29";
  ASSERT_TRUE(Eventually([&] { return query(up) == 1.0; }, 40s)) << prometheus.Log();
  // The counter may already stand above zero when the first sample is read, so the test measures
  // the increase from a known starting value.
  std::optional<double> before;
  ASSERT_TRUE(Eventually([&] { return (before = query(requests)).has_value(); }, 10s));

  HttpClient http(server.port());
  for (int i = 0; i < 20; ++i) http.Get("/api/v1/places");
  // At least 20 more, not exactly 20, since other requests such as the scrapes may be counted in
  // the meantime: starting from 5, any value from 25 on passes.
  EXPECT_TRUE(Eventually([&] { return query(requests).value_or(0) >= *before + 20; }, 20s))
      << "before " << *before << ", now " << query(requests).value_or(-1);
  EXPECT_EQ(query(up), 1.0);
  fs::remove_all(dir);
}

TEST_F(OperationsTest, HealthCheckFollowsTheDatabase) {
  // A cluster of its own, so that stopping it touches no other test.
  const fs::path dir = TempDir("cubbyhold-health-pg");
  const std::string pg = std::string(CUBBYHOLD_SOURCE_DIR) + "/scripts/pg";
  std::string output;
  ASSERT_EQ(RunCommand({pg, "start", dir.string()}, &output), 0) << output;
  std::map<std::string, std::string> env;
  {
    std::ifstream in(dir / "env");
    std::string line;
    // The env file is read as text, not run by a shell: only lines of the form export
    // CUBBYHOLD_TEST_PG_NAME=value are taken, with the value kept exactly as written.
    std::regex setting(R"(export (CUBBYHOLD_TEST_PG_\w+)=(.*))");
    std::smatch m;
    while (std::getline(in, line)) {
      if (std::regex_match(line, m, setting)) env[m[1]] = m[2];
    }
  }
  services::db::Settings settings{env["CUBBYHOLD_TEST_PG_HOST"], env["CUBBYHOLD_TEST_PG_PORT"],
                                  env["CUBBYHOLD_TEST_PG_DB"], env["CUBBYHOLD_TEST_PG_USER"],
                                  env["CUBBYHOLD_TEST_PG_PASSWORD"]};
  {
    // The inner block ends the server's life before the cluster it is connected to is destroyed.
    ServerProcess server(DefaultConfig(settings));
    HttpClient http(server.port());
    // No token: the check is outside /api.
    Response ok = http.Get("/healthz");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"status":"ok"})");
    EXPECT_EQ(ok.Header("Content-Type"), "application/json");

    ASSERT_EQ(RunCommand({pg, "stop", dir.string()}, &output), 0) << output;
    const auto asked = std::chrono::steady_clock::now();
    Response down = http.Get("/healthz");
    // With the database gone the check has to say so quickly; an answer that comes only after a
    // long connection timeout would be of little use to a prober.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
    EXPECT_EQ(down.status, 503);
    auto body = Json(down.body).as_object();
    EXPECT_EQ(body.at("status"), "unavailable");
    EXPECT_FALSE(body.at("error").as_string().empty()) << down.body;

    // The cluster comes back on its old port, because the running server still holds those
    // settings. The very next check must succeed, without a retry or a restart of the server.
    ASSERT_EQ(RunCommand({pg, "start", dir.string(), settings.port}, &output), 0) << output;
    EXPECT_EQ(http.Get("/healthz").status, 200);
  }
  RunCommand({pg, "destroy", dir.string()});
}

// However many health checks come at once, they share one ping: the pool opens no more
// connections for them than the one it keeps idle, where a ping each would open its whole limit.
TEST_F(OperationsTest, ConcurrentHealthChecksShareOnePing) {
  ServerConfig config = Config();
  config.settings["DB_MAX_IDLE_CONNS"] = "1";
  ServerProcess server(config);
  // Counts the sessions on the scratch database except the one asking, so the test's own
  // connection does not add to the figure.
  auto backends = [] {
    return std::stoi(*db_->Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = "
                               "current_database() AND pid <> pg_backend_pid()")
                          .at(0)
                          .at(0));
  };
  std::atomic<bool> done = false;
  std::atomic<int> most = 0;
  std::thread sampler([&] {
    while (!done) {
      // Reading, comparing and storing are separate steps here, which is fine because this thread
      // is the only one that writes most.
      most = std::max(most.load(), backends());
      std::this_thread::sleep_for(2ms);
    }
  });
  constexpr int kClients = 64;
  constexpr int kEach = 25;
  std::atomic<int> healthy = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      HttpClient http(server.port());
      for (int n = 0; n < kEach; ++n) healthy += http.Get("/healthz").status == 200 ? 1 : 0;
    });
  }
  // The clients are joined before the sampler is told to stop, so the sampling spans the whole
  // burst; joining the sampler then makes the final value of most ready to read.
  for (auto& c : clients) c.join();
  done = true;
  sampler.join();
  EXPECT_EQ(healthy, kClients * kEach);
  // One more than the single idle connection is tolerated, far below what 64 clients with a
  // connection each would need.
  EXPECT_LE(most, 2);
}

// One logfmt line per request, which a reader parses back into what was asked and answered.
TEST_F(OperationsTest, AccessLogLinesParseBack) {
  const fs::path dir = TempDir("cubbyhold-access");
  ServerConfig config = Config();
  config.settings["ACCESS_LOG"] = (dir / "access.log").string();
  ServerProcess server(config);
  HttpClient http(server.port());
  const std::string token = TokenFor("ops");
  // The order matters, since the log lines are compared with this list by index. The raw quotes in
  // the fourth target make the log escape them, and the query string and percent signs must come
  // back exactly as sent.
  struct Sent {
    std::string method, target;
    int status;
  } sent[] = {
      {"GET", "/api/v1/places?x=1&y=%22q%22", 200},
      {"GET", "/api/v1/things/search/a%20b", 200},
      {"POST", "/api/v1/places", 400},
      {"GET", "/nothing/\"here\"", 404},
      {"HEAD", "/api/v1/places", 200},
  };
  for (const Sent& s : sent) {
    Response r = http.Do(s.method, s.target, {Bearer(token)});
    ASSERT_EQ(r.status, s.status) << s.target << ": " << r.body;
  }

  std::vector<std::map<std::string, std::string>> lines;
  ASSERT_TRUE(Eventually(
      [&] {
        // Each attempt reads the whole file again, so the lines of the previous attempt have to go
        // first or they would be counted twice.
        lines.clear();
        std::istringstream in(ReadFile(dir / "access.log"));
        std::string line;
        // One field: a key, an equals sign, and either a quoted value with backslash escapes or a
        // bare one without spaces or quotes, ended by a space or the end of the line.
        const std::regex pair(R"re(([a-z_]+)=("(?:[^"\\]|\\.)*"|[^ "]*)( |$))re");
        while (std::getline(in, line)) {
          std::map<std::string, std::string> fields;
          std::string rebuilt;
          for (std::sregex_iterator it(line.begin(), line.end(), pair), end; it != end; ++it) {
            std::string value = (*it)[2];
            if (value.starts_with('"')) {
              std::string plain;
              // Drops the outer quotes and each escaping backslash, keeping the character after
              // it, so "/nothing/\"here\"" becomes /nothing/"here".
              for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == '\\') ++i;
                plain += value[i];
              }
              value = plain;
            }
            fields[(*it)[1]] = value;
            // The regex iterator silently skips text that does not match. Joining the matches and
            // comparing them with the line brings any such leftover to light.
            rebuilt += it->str();
          }
          EXPECT_EQ(rebuilt, line) << "not logfmt throughout";
          lines.push_back(fields);
        }
        return lines.size() >= std::size(sent);
      },
      5s));
  // The wait above ends as soon as there are enough lines; this also rules out extra ones.
  ASSERT_EQ(lines.size(), std::size(sent));
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
  const std::regex remote(R"(127\.0\.0\.1:\d+)");
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(sent[i].target);
    auto& f = lines[i];
    EXPECT_TRUE(std::regex_match(f["time"], time)) << f["time"];
    EXPECT_TRUE(std::regex_match(f["remote"], remote)) << f["remote"];
    EXPECT_EQ(f["method"], sent[i].method);
    EXPECT_EQ(f["path"], sent[i].target);
    EXPECT_EQ(f["status"], std::to_string(sent[i].status));
    EXPECT_GE(std::stoll(f["duration_us"]), 0);
    // The six fields checked above plus bytes, checked below. Indexing the map adds a missing key
    // with an empty value, but such a field has then already failed its own check.
    EXPECT_EQ(f.size(), 7u);
  }
  EXPECT_EQ(lines[4]["bytes"], "0");  // a HEAD answer has no body
  EXPECT_GT(std::stoll(lines[0]["bytes"]), 0);
  // Nothing else goes to the log file, and nothing of the access log to standard error.
  EXPECT_EQ(server.Stderr(), "");
  fs::remove_all(dir);
}

TEST_F(OperationsTest, AccessLogToStandardError) {
  ServerConfig config = Config();
  config.settings["ACCESS_LOG"] = "stderr";
  ServerProcess server(config);
  HttpClient http(server.port());
  http.Get("/healthz");
  // The line may reach standard error after the client has its answer, so the test waits for it
  // rather than looking once.
  EXPECT_TRUE(Eventually(
      [&] { return server.Stderr().find("path=\"/healthz\" status=200") != std::string::npos; },
      5s))
      << server.Stderr();
}

// A wrong path must end the process with status 1 and name the file on standard error, instead of
// letting the server run without its log.
TEST_F(OperationsTest, AnAccessLogThatCannotBeOpenedEndsStartUp) {
  ServerConfig config = Config();
  config.settings["ACCESS_LOG"] = "/nonexistent-dir/access.log";
  ExitResult r = RunToExit(config);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.stderr_text.find("/nonexistent-dir/access.log"), std::string::npos) << r.stderr_text;
}

// SIGTERM while an upload is on its way: the upload completes and is stored whole, an idle
// connection is closed, new connections are refused, and the process exits 0.
TEST_F(OperationsTest, StopsGracefullyWithAnUploadInFlight) {
  ASSERT_EQ(VIPS_INIT("operations_test"), 0);
  ServerProcess server(Config());
  const std::string place =
      db_->Sql("INSERT INTO place (title) VALUES ('stop') RETURNING id").at(0).at(0).value();
  void* data = nullptr;
  size_t size = 0;
  // libvips allocates the encoded JPEG and leaves it to the caller, so it is copied into a string
  // and released with g_free. A black picture is used so that its stored pixels can be checked at
  // the end.
  vips::VImage::black(400, 300).write_to_buffer(".jpg", &data, &size);
  const std::string jpeg(static_cast<const char*>(data), size);
  g_free(data);

  const std::string boundary = "stop-test-boundary";
  const std::string body = "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"place_id\"\r\n\r\n" + place +
                           "\r\n--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"files\"; "
                           "filename=\"a.jpg\"\r\nContent-Type: image/jpeg\r\n\r\n" +
                           jpeg + "\r\n--" + boundary + "--\r\n";
  // Content-Length states the full body although only half is sent at first, so the server knows
  // that the request is unfinished when the signal comes.
  const std::string head = "POST /api/v1/images HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                           TokenFor("ops") +
                           "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";

  HttpClient idle(server.port());
  ASSERT_EQ(idle.Get("/healthz").status, 200);  // then it stays open, kept alive
  Wire upload(server.port());
  ASSERT_TRUE(upload.connected());
  upload.Send(head + body.substr(0, body.size() / 2));
  // Gives the server time to take in the first half, so the signal finds the upload under way and
  // not merely waiting in the socket.
  std::this_thread::sleep_for(300ms);

  ::kill(server.pid(), SIGTERM);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(Wire(server.port()).connected()) << "still listening";
  // The client may not have noticed the close yet, so a further request decides: if it throws, the
  // connection was closed, and only an answered one counts as a failure.
  EXPECT_FALSE(idle.Connected() && [&] {
    try {
      idle.Get("/healthz");
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }()) << "the idle connection stayed open";

  upload.Send(body.substr(body.size() / 2));
  // Returns promptly only if the server closes the connection after the answer, as the Connection:
  // close header checked below announces.
  const std::string answer = upload.ReadToEnd();
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;

  // SIGTERM has been sent already, so signal 0 is passed here and the call serves to wait for the
  // exit, for up to 15 seconds.
  EXPECT_EQ(server.SignalAndWait(0, 15s), 0) << server.Stderr();
  EXPECT_EQ(server.Stderr(), "");

  // The photograph is stored whole and recorded; nothing half-written is left beside it.
  auto rows = db_->Sql("SELECT image FROM place_image WHERE place_id = $1", {place});
  ASSERT_EQ(rows.size(), 1u);
  const std::string name = rows[0][0].value();
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(server.public_dir() / "files")) {
    files.insert("/files/" + entry.path().filename().string());
  }
  // The sets must be equal, so a temporary or partial file left in the directory fails the test
  // just as a missing small picture would.
  ASSERT_EQ(files, (std::set<std::string>{name, models::SmallPictureName(name)}));
  vips::VImage stored = vips::VImage::new_from_file((server.public_dir().string() + name).c_str());
  EXPECT_GT(stored.width(), 0);
  // Averaging reads every pixel, not just the header. Black is 0 on a scale up to 255, so a mean
  // below 1 leaves room only for slight JPEG rounding.
  EXPECT_LT(stored.avg(), 1.0);
}

}  // namespace
}  // namespace cubbyhold::testing
