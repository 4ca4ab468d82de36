/*
 * Builds the JSON answers for a webhook secret, a calendar feed and a channel test, each in a
 * writer of its own that is moved from to take the finished text.
 */
#include "internal/dto/reminder_channels.h"

#include "internal/base/json_text.h"

namespace cubbyhold::dto {

std::string ToJsonText(const WebhookSecretResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("secret").String(r.Secret).EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const CalendarFeedResponse& r) {
  base::JsonText j;
  j.BeginObject().Key("path").String(r.Path).Key("url").String(r.URL).EndObject();
  return std::move(j).Take();
}

std::string ToJsonText(const std::vector<TestOutcomeResponse>& list) {
  base::JsonText j;
  j.BeginObject().Key("results").BeginArray();
  // An empty list skips the loop and still gives {"results":[]}.
  for (const auto& t : list) {
    j.BeginObject().Key("channel").String(t.Channel).Key("sent").Bool(t.Sent);
    j.Key("outcome").String(t.Outcome).EndObject();
  }
  j.EndArray().EndObject();
  return std::move(j).Take();
}

}  // namespace cubbyhold::dto
