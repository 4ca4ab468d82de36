// Floods of logins against the server binary: the excess of one name, or of one client address,
// is answered at once, and everyone else keeps logging in.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/http.h"
#include "tests/support/pg.h"
#include "tests/support/server.h"
#include "tests/support/suite.h"
#include "tests/support/token.h"

namespace cubbyhold {
namespace {

namespace json = boost::json;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::HeaderList;
using testing::HttpClient;
using testing::Response;

constexpr auto kWithin = std::chrono::seconds(2);
constexpr auto kPause = std::chrono::milliseconds(100);

std::string LoginBody(std::string_view username, std::string_view password) {
  return json::serialize(json::object{{"username", username}, {"password", password}});
}

struct Answer {
  int status = 0;
  milliseconds took{};
  std::string body;
  std::string retry_after;
};

Answer TimedLogin(HttpClient& client, std::string_view body, HeaderList headers = {}) {
  const auto start = steady_clock::now();
  Response r = client.Json("POST", "/api/v1/auth/login", body, {}, std::move(headers));
  return Answer{r.status, std::chrono::duration_cast<milliseconds>(steady_clock::now() - start),
                r.body, r.Header("Retry-After").value_or("")};
}

milliseconds Median(std::vector<milliseconds> v) {
  if (v.empty()) return milliseconds(0);
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Clients that each send one login after another until stopped, the next a short pause after
// each answer: a refused attempt costs the client nothing but that pause, so the flood keeps
// its full width, while the test leaves the machine's processors to the server (and the
// password lane, which runs only on what requests leave over) rather than to its own loop.
class Flood {
 public:
  // The body and headers of client i's logins.
  using Make = std::function<std::pair<std::string, HeaderList>(int)>;

  Flood(int port, int clients, Make make) {
    for (int i = 0; i < clients; ++i) {
      threads_.emplace_back([this, port, i, make] {
        HttpClient client(port, std::chrono::seconds(60));
        auto [body, headers] = make(i);
        while (!stop_.load()) {
          Answer a = TimedLogin(client, body, headers);
          {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(a));
          }
          std::this_thread::sleep_for(kPause);
        }
      });
    }
  }
  ~Flood() { Stop(); }

  void Stop() {
    stop_ = true;
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  std::size_t Count(int status) {
    std::lock_guard lock(mutex_);
    return std::count_if(answers_.begin(), answers_.end(),
                         [status](const Answer& a) { return a.status == status; });
  }
  // Read once stopped.
  const std::vector<Answer>& answers() const { return answers_; }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Answer> answers_;
  std::vector<std::thread> threads_;
};

class LoginFloodTest : public testing::ServerSuite<LoginFloodTest> {
 public:
  static constexpr bool kEmptyBeforeEach = false;
  static void Seed() {
    HttpClient client(server_->port());
    for (const char* name : {"victim", "other"}) {
      auto r = client.Json("POST", "/api/v1/users", LoginBody(name, std::string(name) + "-pass"),
                           testing::TokenFor("admin"));
      ASSERT_EQ(r.status, 200) << r.body;
    }
  }

 protected:
  // Waits until the flood has been refused at least once, so that it is at full strength.
  static void AwaitRefusals(Flood& flood) {
    const auto give_up = steady_clock::now() + std::chrono::seconds(30);
    while (flood.Count(429) == 0 && steady_clock::now() < give_up) {
      std::this_thread::sleep_for(milliseconds(10));
    }
    ASSERT_GT(flood.Count(429), 0u) << "the flood was never refused";
  }
};

// 512 clients send the wrong password for one name, all from this machine's address: only a
// few of them are hashed at a time, the rest are answered 429 at once, and another user on the
// same address logs in meanwhile within two seconds every time.
TEST_F(LoginFloodTest, AFloodOfOneNameWaitsForNoOneElse) {
  HttpClient client(server_->port(), std::chrono::seconds(30));
  const std::string other = LoginBody("other", "other-pass");
  std::vector<milliseconds> alone;
  for (int i = 0; i < 5; ++i) {
    Answer a = TimedLogin(client, other);
    ASSERT_EQ(a.status, 200) << a.body;
    alone.push_back(a.took);
  }

  Flood flood(server_->port(), 512,
              [](int) { return std::pair(LoginBody("victim", "wrong"), HeaderList{}); });
  AwaitRefusals(flood);
  std::vector<milliseconds> beside;
  for (int i = 0; i < 10; ++i) {
    Answer a = TimedLogin(client, other);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_LT(a.took, kWithin);
    beside.push_back(a.took);
    std::this_thread::sleep_for(milliseconds(100));
  }
  flood.Stop();

  std::vector<milliseconds> refused;
  std::vector<milliseconds> hashed;
  for (const Answer& a : flood.answers()) {
    if (a.status == 429) {
      EXPECT_EQ(a.body, R"({"error":"too many login attempts for this name at once"})");
      EXPECT_EQ(a.retry_after, "1");
      refused.push_back(a.took);
    } else {
      ASSERT_EQ(a.status, 403) << a.body;
      EXPECT_EQ(a.body, "{}");
      hashed.push_back(a.took);
    }
  }
  // Most of the flood never reaches the password lane, and what is refused did not wait for a
  // hash: it is answered faster than any attempt that was hashed.
  ASSERT_FALSE(hashed.empty());
  EXPECT_GT(refused.size(), 4 * hashed.size());
  EXPECT_LT(Median(refused), *std::min_element(hashed.begin(), hashed.end()));
  std::cout << "other's login alone: median " << Median(alone).count()
            << " ms; beside the flood: " << Median(beside).count() << " ms (worst "
            << std::max_element(beside.begin(), beside.end())->count()
            << " ms); flood: " << refused.size() << " refused (median " << Median(refused).count()
            << " ms), " << hashed.size() << " hashed (median " << Median(hashed).count()
            << " ms)\n";
}

// From loopback, X-Forwarded-For names the client; its nearest hop counts, so a client cannot
// step out of its own count by naming someone else before it. Clients flooding many names from
// 192.0.2.1 fill that address's share: a login counted for 192.0.2.1 is soon refused 429, one
// counted for any other address is admitted every time.
TEST_F(LoginFloodTest, XForwardedForFromLoopbackNamesTheClient) {
  Flood flood(server_->port(), 64, [](int i) {
    return std::pair(LoginBody("nobody-" + std::to_string(i), "wrong"),
                     HeaderList{{"X-Forwarded-For", "192.0.2.1"}});
  });
  AwaitRefusals(flood);

  struct Case {
    HeaderList headers;
    bool counted_for_the_flood;
  };
  const Case cases[] = {
      {{{"X-Forwarded-For", "192.0.2.1"}}, true},
      {{{"X-Forwarded-For", "198.51.100.1, 192.0.2.1"}}, true},
      {{{"X-Forwarded-For", "198.51.100.1"}, {"X-Forwarded-For", "192.0.2.1:5000"}}, true},
      {{{"X-Forwarded-For", "192.0.2.1, 127.0.0.1"}}, true},
      {{{"X-Forwarded-For", "192.0.2.2"}}, false},
      {{{"X-Forwarded-For", "192.0.2.1, 192.0.2.2"}}, false},
      {{}, false},  // the peer, 127.0.0.1
  };
  HttpClient client(server_->port(), std::chrono::seconds(30));
  const std::string other = LoginBody("other", "other-pass");
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& [name, value] : c.headers) shown += name + ": " + value + "; ";
    SCOPED_TRACE(shown);
    if (c.counted_for_the_flood) {
      bool refused = false;
      for (int i = 0; i < 200 && !refused; ++i) {
        Answer a = TimedLogin(client, other, c.headers);
        if (a.status == 429) {
          EXPECT_EQ(a.body, R"({"error":"too many login attempts from this address at once"})");
          refused = true;
        } else {
          EXPECT_EQ(a.status, 200) << a.body;
        }
      }
      EXPECT_TRUE(refused);
    } else {
      for (int i = 0; i < 5; ++i) {
        Answer a = TimedLogin(client, other, c.headers);
        EXPECT_EQ(a.status, 200) << a.body;
        EXPECT_LT(a.took, kWithin);
      }
    }
  }
  flood.Stop();
  for (const Answer& a : flood.answers()) {
    if (a.status != 403) {
      ASSERT_EQ(a.status, 429) << a.body;
      EXPECT_EQ(a.body, R"({"error":"too many login attempts from this address at once"})");
    }
  }
}

}  // namespace
}  // namespace cubbyhold
