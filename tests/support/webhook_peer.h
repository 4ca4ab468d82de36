#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cubbyhold::testing {

// One request a WebhookPeer received.
struct WebhookRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// An HTTP listener on 127.0.0.1 standing in for a webhook receiver: it records every request
// and answers each with the status, reason and body it is told (200 OK at first), or, silent,
// reads the request and never answers. It runs on a thread of its own until it goes.
class WebhookPeer {
 public:
  WebhookPeer();
  WebhookPeer(const WebhookPeer&) = delete;
  WebhookPeer& operator=(const WebhookPeer&) = delete;
  ~WebhookPeer();

  int Port() const;
  // "http://127.0.0.1:PORT" and the path.
  std::string URL(const std::string& path = "/hook") const;

  void Answer(int status, std::string reason, std::string body = {},
              std::map<std::string, std::string> headers = {});
  void Silent(bool silent);

  std::vector<WebhookRequest> Requests() const;
  // Waits until at least n requests have come; false after the limit.
  bool WaitFor(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cubbyhold::testing
