#pragma once

#include <string>
#include <vector>

namespace cubbyhold::dto {

// The answer of POST /api/v1/reminders/webhook-secret, the only time the secret is shown.
struct WebhookSecretResponse {
  std::string Secret;
};
std::string ToJsonText(const WebhookSecretResponse& r);

// The answer of POST /api/v1/reminders/calendar: the feed's path on this service, and its full
// address when the service knows its public address ("" otherwise).
struct CalendarFeedResponse {
  std::string Path;
  std::string URL;
};
std::string ToJsonText(const CalendarFeedResponse& r);

// One channel's outcome of POST /api/v1/reminders/test.
struct TestOutcomeResponse {
  std::string Channel;  // "mail", or "webhook " and the URL
  bool Sent = false;
  std::string Outcome;  // the server's reply or the failure's text
};
// {"results":[...]}, never null.
std::string ToJsonText(const std::vector<TestOutcomeResponse>& list);

}  // namespace cubbyhold::dto
