// What no client can make the server hold: bodies of requests it refuses anyway, more bodies
// at once than its budget, parser time on absurd forms, descriptors, and memory for clients
// that never read their answer.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/string.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kBodyLimit = 4 * kMiB;

// ---- Raw connections ----

// A connected socket; a receive buffer size (before connecting) keeps what the kernel takes
// in for a client that does not read small.
int Connect(int port, int receive_buffer = 0) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receive_buffer > 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct Received {
  std::string bytes;
  bool closed = false;  // the server ended the connection (orderly or by reset)
};

// Reads until the server ends the connection or the time passes.
Received ReadUntilClosed(int fd, std::chrono::milliseconds timeout) {
  Received out;
  const auto end = Clock::now() + timeout;
  char chunk[65536];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 1))) <= 0) continue;
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
      out.closed = true;
      break;
    }
    out.bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return out;
}

// The parts of one answer that a test compares.
struct Answer {
  int status = 0;
  std::string head;  // status line and header fields
  std::string body;

  std::optional<std::string> Header(std::string_view name) const {
    std::istringstream lines(head);
    std::string line;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      if (boost::beast::iequals(line.substr(0, colon), name)) return line.substr(colon + 2);
    }
    return std::nullopt;
  }
};

Answer ParseAnswer(const std::string& raw) {
  Answer a;
  auto end = raw.find("\r\n\r\n");
  if (!raw.starts_with("HTTP/1.1 ") || end == std::string::npos) return a;
  a.status = std::stoi(raw.substr(9, 3));
  a.head = raw.substr(0, end + 2);
  a.body = raw.substr(end + 4);
  if (auto length = a.Header("Content-Length")) a.body.resize(std::stoul(*length));
  return a;
}

std::string ErrorText(const Answer& a) {
  return std::string(Json(a.body).as_object().at("error").as_string());
}

// ---- The process as the kernel sees it ----

int64_t StatusKb(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key + ":")) return std::stoll(line.substr(key.size() + 1));
  }
  return -1;
}

// User and system time the process used so far.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold spaces.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;) fields.push_back(f);
  // utime and stime are fields 14 and 15 of the line; the rest starts at field 3.
  return static_cast<double>(std::stoll(fields.at(11)) + std::stoll(fields.at(12))) /
         static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::size_t OpenDescriptors(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

std::string Head(std::string_view method, std::string_view target, std::size_t length,
                 const HeaderList& headers = {}) {
  std::string out = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class LimitsTest : public cubbyhold::testing::ServerSuite<LimitsTest> {
 public:
  static void Configure(ServerConfig& config) {
    config.files["web/public/favicon.ico"] = "icon-bytes";
  }
};

TEST_F(LimitsTest, RequestsRefusedFromTheirHeadAreAnsweredWithoutTheirBody) {
  const std::string token = TokenFor("someone");
  struct Case {
    std::string method, target;
    HeaderList headers;
    int status;
    std::string error;  // checked when not empty
    bool cors;          // Access-Control-Allow-Origin and Vary are sent
    bool refused;       // answered before any byte of the body
  } cases[] = {
      {"POST", "/api/v1/places", {}, 403, "Missing or malformed JWT", true, true},
      {"PUT",
       "/api/v1/places/1",
       {{"Authorization", "Bearer abc.def"}},
       403,
       "token contains an invalid number of segments",
       true,
       true},
      {"POST", "/api/v1/auth/login/", {}, 403, "Missing or malformed JWT", true, true},
      {"POST", "/api/v1/nowhere", {Bearer(token)}, 404, "Cannot POST /api/v1/nowhere", true, true},
      {"PATCH", "/api/v1/places", {}, 405, "Method Not Allowed", true, true},
      {"POST", "/metrics", {}, 405, "Method Not Allowed", true, true},
      {"POST", "/nothing/here?x=1", {}, 404, "Cannot POST /nothing/here", true, true},
      {"POST", "/favicon.ico", {}, 404, "Cannot POST /favicon.ico", true, true},
      {"POST",
       "/api/v1/places",
       {{"Expect", "100-continue"}},
       403,
       "Missing or malformed JWT",
       true,
       true},
      // These need their body, or are not the chain's to refuse: they read it as before.
      {"GET", "/favicon.ico", {}, 200, "", false, false},
      {"OPTIONS",
       "/api/v1/places",
       {{"Access-Control-Request-Method", "PUT"}},
       204,
       "",
       true,
       false},
      {"POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}}, 400, "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    HeaderList headers = c.headers;
    headers.emplace_back("Origin", "https://a.example");
    const std::string body = c.refused ? std::string(kMiB, 'x') : std::string("{}");
    int fd = Connect(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, Head(c.method, c.target, body.size(), headers)));
    // A refused request is answered while its body is still to come.
    if (!c.refused) {
      ASSERT_TRUE(SendAll(fd, body));
    }
    Received got = ReadUntilClosed(fd, c.refused ? 5000ms : 1000ms);
    ::close(fd);
    Answer a = ParseAnswer(got.bytes);
    EXPECT_EQ(a.status, c.status) << got.bytes.substr(0, 200);
    if (!c.error.empty()) {
      EXPECT_EQ(ErrorText(a), c.error);
    }
    EXPECT_EQ(a.Header("Access-Control-Allow-Origin").has_value(), c.cors);
    if (c.cors) {
      EXPECT_EQ(a.Header("Access-Control-Allow-Origin"), "*");
    }
    EXPECT_EQ(got.bytes.find("100 Continue"), std::string::npos);
    if (c.refused) {
      EXPECT_EQ(a.Header("Vary"), "Origin");
      EXPECT_EQ(a.Header("Content-Type"), "application/json");
      EXPECT_EQ(a.Header("Connection"), "close");
      EXPECT_TRUE(got.closed);
    }
  }
}

TEST_F(LimitsTest, UnauthenticatedBodiesAreNeverHeld) {
  const pid_t pid = server_->pid();
  const int64_t idle_kb = StatusKb(pid, "VmRSS");
  constexpr int kClients = 500;
  const std::string head = Head("POST", "/api/v1/places", kBodyLimit);
  const std::string body(kBodyLimit, 'x');

  // Every client sends all of its body at once, beside all others, and reads as it goes.
  struct Client {
    int fd;
    std::size_t sent = 0;
    std::string received;
    bool done = false;
  };
  std::vector<Client> clients;
  for (int i = 0; i < kClients; ++i) {
    int fd = Connect(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, head));
    clients.push_back(Client{fd});
  }
  const auto end = Clock::now() + 60s;
  for (int open = kClients; open > 0 && Clock::now() < end;) {
    std::vector<pollfd> polls;
    for (const Client& c : clients) {
      if (!c.done) {
        polls.push_back(
            {c.fd, static_cast<short>(POLLIN | (c.sent < body.size() ? POLLOUT : 0)), 0});
      }
    }
    ::poll(polls.data(), polls.size(), 100);
    std::size_t k = 0;
    for (Client& c : clients) {
      if (c.done) continue;
      const short ready = polls[k++].revents;
      if ((ready & POLLOUT) && c.sent < body.size()) {
        ssize_t n = ::send(c.fd, body.data() + c.sent,
                           std::min<std::size_t>(body.size() - c.sent, 256 * 1024),
                           MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          c.sent += static_cast<std::size_t>(n);
        } else if (errno != EAGAIN) {
          c.sent = body.size();  // the server stopped taking the body once it had answered
        }
      }
      if (ready & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[4096];
        ssize_t n = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) c.received.append(chunk, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          c.done = true;
          --open;
        }
      }
    }
  }
  const int64_t peak_kb = StatusKb(pid, "VmHWM");
  int refused = 0;
  for (Client& c : clients) {
    ::close(c.fd);
    refused += c.received.starts_with("HTTP/1.1 403") ? 1 : 0;
  }
  EXPECT_EQ(refused, kClients);
  EXPECT_LT(peak_kb - idle_kb, 300 * 1024) << "idle " << idle_kb << " kB, peak " << peak_kb;
}

TEST_F(LimitsTest, BodiesHeldAtOnceStayWithinTheBudget) {
  // 256 MiB hold 64 bodies of the largest size; the login reads its body without a token.
  constexpr int kClients = 80;
  const std::string head =
      Head("POST", "/api/v1/auth/login", kBodyLimit, {{"Content-Type", "application/json"}});
  std::vector<int> fds;
  for (int i = 0; i < kClients; ++i) {
    int fd = Connect(server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, head));
    fds.push_back(fd);
  }
  int unavailable = 0;
  for (int fd : fds) {
    Received got = ReadUntilClosed(fd, 100ms);
    if (got.bytes.starts_with("HTTP/1.1 503")) {
      ++unavailable;
      EXPECT_EQ(ErrorText(ParseAnswer(got.bytes)), "Service Unavailable");
    } else {
      EXPECT_EQ(got.bytes, "");  // still waiting for its body
    }
  }
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(unavailable, kClients - 64);
}

TEST_F(LimitsTest, AbsurdFormsAreRefusedQuickly) {
  auto form = [](int parts, int params) {
    std::string body;
    for (int i = 0; i < parts; ++i) {
      body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"";
      if (i == 0) {
        for (int p = 0; p < params; ++p) body += "; p" + std::to_string(p) + "=v";
      }
      body += "\r\n\r\n1\r\n";
    }
    return body + "--XyZ--\r\n";
  };
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"200,000 parameters", form(1, 200000), "multipart: too many parameters in a header"},
      {"101 parts", form(101, 0), "multipart: too many parts"},
  };
  HttpClient client(server_->port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_LT(c.body.size(), kBodyLimit);
    const auto start = Clock::now();
    Response r = client.Do(
        "POST", "/api/v1/images",
        {Bearer(TokenFor("someone")), {"Content-Type", "multipart/form-data; boundary=XyZ"}},
        c.body);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(std::string(Json(r.body).as_object().at("error").as_string()), c.error);
    // Linear reading takes milliseconds; a generous bound for the sanitized build.
    EXPECT_LT(took, 1s);
  }
}

TEST(DescriptorsTest, ExhaustionClosesNewClientsPromptlyWithoutSpinningAndRecovers) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.files["web/public/favicon.ico"] = "icon-bytes";
  ServerProcess server(config);
  // Room for a few connections more than the process holds now.
  const rlim_t limit = OpenDescriptors(server.pid()) + 8;
  rlimit low{limit, limit};
  ASSERT_EQ(::prlimit(server.pid(), RLIMIT_NOFILE, &low, nullptr), 0);

  // More clients than descriptors; those accepted stay connected and idle.
  std::vector<int> held;
  for (int i = 0; i < 24; ++i) {
    int fd = Connect(server.port());
    ASSERT_GE(fd, 0);
    held.push_back(fd);
  }
  std::this_thread::sleep_for(300ms);

  // A new client hears a prompt close instead of nothing. On a loaded machine the kernel may
  // refuse the connection itself while the service is out of descriptors: that is as prompt.
  const auto start = Clock::now();
  if (int late = Connect(server.port()); late >= 0) {
    SendAll(late, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n");
    Received got = ReadUntilClosed(late, 5000ms);
    ::close(late);
    EXPECT_TRUE(got.closed);
    EXPECT_EQ(got.bytes, "");
  }
  EXPECT_LT(Clock::now() - start, 1s);

  // Clients keep arriving while nothing is free: the accept loop rests instead of spinning.
  const double cpu_before = CpuSeconds(server.pid());
  for (int i = 0; i < 20; ++i) {
    int fd = Connect(server.port());
    std::this_thread::sleep_for(100ms);
    if (fd >= 0) ::close(fd);
  }
  const double cpu = CpuSeconds(server.pid()) - cpu_before;
  EXPECT_LT(cpu, 0.5) << "CPU seconds in 2 s of exhaustion";

  // Once clients leave, new ones are served again.
  for (int fd : held) ::close(fd);
  bool served = false;
  for (auto until = Clock::now() + 5s; !served && Clock::now() < until;) {
    int fd = Connect(server.port());
    if (fd >= 0) {
      SendAll(fd, "GET /favicon.ico HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
      served = ReadUntilClosed(fd, 1000ms).bytes.find("icon-bytes") != std::string::npos;
      ::close(fd);
    }
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
  // One log line for the whole episode.
  const std::string log = server.Stderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("accept: Too many open files"), std::string::npos) << log;
}

TEST(SlowReadersTest, FilesAreSentFromDiskAndSilentReadersDropped) {
  auto db = CreateScratchDatabase();
  ServerConfig config = DefaultConfig(db->settings());
  config.settings["HTTP_WRITE_TIMEOUT"] = "1";
  // Larger than what the kernel buffers for one connection.
  std::string photo(8 * kMiB, '\0');
  for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7 % 251);
  config.files["web/public/files/photo.jpg"] = photo;
  ServerProcess server(config);
  const std::string request = "GET /files/photo.jpg HTTP/1.1\r\nHost: x\r\n\r\n";

  // A reader gets the whole file, byte for byte.
  HttpClient client(server.port());
  Response whole = client.Get("/files/photo.jpg");
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == photo);
  EXPECT_EQ(whole.Header("Content-Type"), "image/jpeg");

  // Clients that read nothing pin no copy of the file each.
  const int64_t idle_kb = StatusKb(server.pid(), "VmRSS");
  const std::size_t idle_fds = OpenDescriptors(server.pid());
  std::vector<int> silent;
  for (int i = 0; i < 200; ++i) {
    int fd = Connect(server.port(), 4096);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(SendAll(fd, request));
    silent.push_back(fd);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_GE(OpenDescriptors(server.pid()), idle_fds + 200);
  const int64_t held_kb = StatusKb(server.pid(), "VmRSS") - idle_kb;
  EXPECT_LT(held_kb, 100 * 1024) << "200 silent readers of an 8 MiB file";

  // After the write timeout the server has dropped them all; what one of them then reads ends
  // short of the file.
  std::this_thread::sleep_for(2s);
  EXPECT_LT(OpenDescriptors(server.pid()), idle_fds + 5);
  Received got = ReadUntilClosed(silent.front(), 5000ms);
  EXPECT_TRUE(got.closed);
  EXPECT_LT(got.bytes.size(), photo.size());
  for (int fd : silent) ::close(fd);
  // The server itself is well and answers.
  EXPECT_EQ(HttpClient(server.port()).Get("/files/photo.jpg").body.size(), photo.size());
}

}  // namespace
}  // namespace cubbyhold::testing
